// What the system launched: settled at start-up or at the first module start
// that tells.
#pragma once

void StartLaunchClassification();
