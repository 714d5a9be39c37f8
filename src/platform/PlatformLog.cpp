/*
 * Defines both categories, enabled from info messages upward by default.
 */
#include "PlatformLog.h"

Q_LOGGING_CATEGORY(lcX11, "io.tellwick.Tellwick.X11", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSound, "io.tellwick.Tellwick.Sound", QtInfoMsg)
