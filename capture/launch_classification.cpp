// Launch classification: every launch is treated alike for now.
#include "launch_classification.h"

void StartLaunchClassification() {}
