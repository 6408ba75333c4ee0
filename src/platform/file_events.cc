// The file-event recorder shared by both systems' file layers.
#include "platform/file_system.h"

namespace Quorin::platform {

namespace {
FileEventRecorder recorder = nullptr;
}  // namespace

void setFileEventRecorder(FileEventRecorder r) { recorder = r; }

void recordFileEvent(FileEvent event, const std::string& path, const std::string& target) {
  if (recorder) recorder(event, path, target);
}

}  // namespace Quorin::platform
