// One screenshot: the displayed frame as a 480 x 272 RGB PNG at path.
#pragma once

void CaptureScreen(const char* path);
