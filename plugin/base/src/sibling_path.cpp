// The folder of the module names its settings file and fallback pictures.
#include "base/sibling_path.h"

#include <cstring>

int32_t SiblingPath(char* destination, uint32_t capacity, const char* path, const char* fileName) {
  if (capacity == 0) return 0;
  // No module path (a module started without an argument): no sibling either.
  if (path == nullptr || fileName == nullptr) {
    destination[0] = '\0';
    return 0;
  }
  const char* slash = std::strrchr(path, '/');
  size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  size_t nameLength = std::strlen(fileName);
  if (folderLength + nameLength >= capacity) {
    destination[0] = '\0';
    return 0;
  }
  std::memcpy(destination, path, folderLength);
  std::memcpy(destination + folderLength, fileName, nameLength + 1);
  return 1;
}
