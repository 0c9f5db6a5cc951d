#pragma once

#include <QString>
#include <QStringList>

// The names of an export's files, at the bottom of export/: the window names the file the user
// chose, the plan and the sheet writers name the parts of a sheet continued in further files.

// What follows the last "." of the file name of `path`, the dot included; empty when it has none.
QString ExtensionOf(const QString& path);
// `path` with its extension replaced by `extension` (".txt"), or `extension` added when it has none.
QString ReplaceExtension(const QString& path, const QString& extension);

// The file of sheet part `part` (from 0): `path` itself, then "_2", "_3", ... before its extension.
QString PartPath(const QString& path, int part);
// The files of a sheet written in `parts` files, in order.
QStringList PartPaths(const QString& path, int parts);
// Parts of an earlier export beside a sheet of `path` written in `written` files: the "_N" files
// that follow the last one written, as far as they go on.
QStringList LeftoverParts(const QString& path, qsizetype written);
