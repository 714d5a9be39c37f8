#pragma once
#include <QLoggingCategory>

// Category of the Linux platform layer (X errors, refused grabs, launching), named like the
// program's other categories so that one logging rule covers them all.
Q_DECLARE_LOGGING_CATEGORY(lcX11)
// The start and stop sounds on the sound server.
Q_DECLARE_LOGGING_CATEGORY(lcSound)
