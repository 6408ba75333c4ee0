// Applies the logging keys of the configuration file ("log.time", "log.rotation.*",
// "log.global.*", "Quorin.directories.log") to the process-wide logging settings and the
// debug log's directory. The logging room calls it through the hook of its start-up
// options, so logging itself never depends on the configuration reader.
#pragma once

#include <functional>
#include <memory>

namespace Quorin {

class ConfReader;

// Reads the keys from `reader`; does nothing when it is null. Missing keys set their
// documented defaults (time-stamp mode "local", no rotation interval or size, severity
// threshold 0, debug level 0) except the scheme and the directory, which stay as they
// are. Unusable values (an unknown severity, a debug level above 5, a directory that
// cannot be created) leave the setting unchanged. Main thread only.
void configureLogging(const ConfReader* reader);

// A start-up hook (LoggingOptions::configure) that runs configureLogging on whatever
// reader `slot` holds when the hook runs. `slot` is borrowed and must outlive the hook.
std::function<void()> configureLoggingHook(const std::shared_ptr<ConfReader>& slot);

}  // namespace Quorin
