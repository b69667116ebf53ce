#include "PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "veskar.platform")
