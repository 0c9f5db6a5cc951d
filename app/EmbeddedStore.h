#pragma once

#include <QByteArray>

// The persisted form of the file store the program carries (generated at build time).
QByteArray EmbeddedStoreBytes();
