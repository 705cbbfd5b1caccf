/*
 * Maps query names to their files, lists, renames and deletes those files, and separately decides
 * what pressing OK leads to. Names are checked by isValidQueryName before they become part of a
 * path: savedQueryPath raises for a refused one, which renameSavedQuery relies on, while
 * deleteSavedQuery asks first so that it can return false instead. Nothing is remembered between
 * calls, so a list already obtained is stale after a rename or deletion.
 */
#include "qbe/saved_query_folder.h"

#include "platform/os/suitepath.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qbe {

namespace {
const QLatin1String kExt(".kqb");
}

QString savedQueryFolder(const QString& ownerClassName) {
    QString owner = ownerClassName;
    const qsizetype colons = owner.lastIndexOf(QLatin1String("::"));
    if (colons >= 0)
        owner = owner.mid(colons + 2);
    if (!isValidQueryName(owner))
        throw rtl::EOSError(QStringLiteral("Carpeta de consultas no válida: '%1'").arg(ownerClassName));
    return os::suitePath(QStringLiteral("c:\\Orvane\\Consultas\\") + owner);
}

bool isValidQueryName(const QString& name) {
    const QString t = name.trimmed();
    // Two points are refused anywhere in the name, so "a..b" fails as well.
    if (t.isEmpty() || t.contains(QLatin1String("..")) || t == QLatin1String("."))
        return false;
    for (QChar c : t) {
        if (c < u' ' || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            return false;
    }
    return true;
}

QString savedQueryPath(const QString& folder, const QString& name) {
    if (!isValidQueryName(name))
        throw rtl::EOSError(QStringLiteral("Nombre de consulta no válido: '%1'").arg(name));
    return QDir(folder).filePath(name.trimmed() + kExt);
}

QStringList listSavedQueries(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    if (!dir.exists())
        return out;
    // A valid name may begin with a point, which Unix systems treat as hidden; without the Hidden
    // flag such a query would be missing from the list.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString n = fi.fileName();
        // The strict comparison leaves out a file called just ".kqb", whose caption would be
        // empty.
        if (n.size() > kExt.size() && n.endsWith(kExt, Qt::CaseInsensitive))
            out.append(n.left(n.size() - 4));
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names equal but for case fall back to an exact comparison, so their order is fixed:
        // "ABC" comes before "abc".
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

void renameSavedQuery(const QString& folder, const QString& oldName, const QString& newName) {
    // Both paths are built first, so a refused name raises before the disk is touched.
    const QString from = savedQueryPath(folder, oldName);
    const QString to = savedQueryPath(folder, newName);
    if (from == to)
        return;
    if (!QFileInfo::exists(from))
        throw rtl::EOSError(QStringLiteral("No se pudo renombrar la consulta '%1': el archivo no existe").arg(oldName));
    // Only the spelling changes: the file system may hold both names as one.
    const bool sameIgnoringCase = from.compare(to, Qt::CaseInsensitive) == 0;
    if (!sameIgnoringCase && QFileInfo::exists(to))
        throw rtl::EOSError(QStringLiteral("No se pudo renombrar la consulta '%1': ya existe una consulta '%2'")
                                .arg(oldName, newName.trimmed()));
    if (!QFile::rename(from, to))
        throw rtl::EOSError(QStringLiteral("No se pudo renombrar la consulta '%1' como '%2'").arg(oldName, newName.trimmed()));
}

bool deleteSavedQuery(const QString& folder, const QString& name) {
    if (!isValidQueryName(name))
        return false;
    return QFile::remove(savedQueryPath(folder, name));
}

AcceptStep acceptStep(const QStringList& criteria, const QString& dateMask, bool restrict, bool confirmAll) {
    const QString mask = dateMask.toUpper();
    bool allEmpty = true;
    bool allEmptyOrMask = true;
    for (const QString& c : criteria) {
        const QString t = c.trimmed();
        if (!t.isEmpty())
            allEmpty = false;
        if (!t.isEmpty() && !(!mask.isEmpty() && c.toUpper() == mask))
            allEmptyOrMask = false;
    }
    // With nothing filled in, both flags hold and the restriction takes precedence. With one cell
    // holding the mask and the rest empty, only allEmptyOrMask holds, so the restriction is met
    // but confirmAll still asks.
    if (restrict && allEmpty)
        return AcceptStep::WarnRestricted;
    if (confirmAll && allEmptyOrMask)
        return AcceptStep::AskAll;
    return AcceptStep::Close;
}

}  // namespace qbe
