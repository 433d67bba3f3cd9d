// Launch classification: every launch is treated alike.
#include "control/launch_classification.h"

void StartLaunchClassification() {}
