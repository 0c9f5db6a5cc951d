#include "export/FileNames.h"

#include <QFileInfo>

namespace {

// How many further parts of an earlier export are looked for beside the files written.
constexpr int kMostLeftoverParts = 10000;

// Where the extension of `path` starts: its file name's last ".", or the end when there is none.
qsizetype ExtensionAt(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > path.lastIndexOf(u'/') ? dot : path.size();
}

} // namespace

QString ExtensionOf(const QString& path)
{
    return path.mid(ExtensionAt(path));
}

QString ReplaceExtension(const QString& path, const QString& extension)
{
    return path.left(ExtensionAt(path)) + extension;
}

QString PartPath(const QString& path, int part)
{
    if (part == 0)
        return path;
    const qsizetype dot = ExtensionAt(path);
    return path.left(dot) + QStringLiteral("_%1").arg(part + 1) + path.mid(dot);
}

QStringList PartPaths(const QString& path, int parts)
{
    QStringList files;
    for (int part = 0; part < parts; ++part)
        files.append(PartPath(path, part));
    return files;
}

QStringList LeftoverParts(const QString& path, qsizetype written)
{
    QStringList leftovers;
    for (int part = int(written); part < kMostLeftoverParts && QFileInfo::exists(PartPath(path, part));
         ++part)
        leftovers.append(PartPath(path, part));
    return leftovers;
}
