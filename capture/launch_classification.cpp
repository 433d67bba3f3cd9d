// Launch classification: every launch is treated alike.
#include "launch_classification.h"

void StartLaunchClassification() {}
