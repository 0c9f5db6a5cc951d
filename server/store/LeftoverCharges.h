#pragma once

#include "service/CommitQueue.h"

#include <QString>

// Servers before the commit queue made charges durable in log files beside the data file
// ("<data file>-charges-…") and added them into the file later. Adds what such a server left
// there, once, and removes the files; nothing happens when there are none.
void AddLeftoverCharges(CommitQueue& writer, const QString& dataFile);
