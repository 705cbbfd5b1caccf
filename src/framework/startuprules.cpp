/*
 * Holds decisions and calculations as functions that share no state and work only from their
 * arguments. A profile text is split at its type letter, and the position found there is what the
 * permission check takes to locate the letter and its access flag. The rest turns engine, company,
 * field and error data into texts, colours, lists or yes/no answers, and computes a dialog's sizes
 * from measured text widths.
 */
#include "framework/startuprules.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strutils.h"

#include <new>

namespace framework {

int typeLetterPosition(const QString& emprUsua) {
    // The letter's rank decides, not its place: in "07DC" the result is 4, because a "C" anywhere
    // wins over an earlier "D". A missing letter leaves -1, which the final +1 turns into 0.
    int index = emprUsua.indexOf(QLatin1Char('C'));
    if (index < 0) index = emprUsua.indexOf(QLatin1Char('D'));
    if (index < 0) index = emprUsua.indexOf(QLatin1Char('A'));
    return index + 1;
}

// For "07DabcdS" the index is 2, giving posTipo 3, codEmpr "07" and tipUsua "D". A profile that
// starts with the letter gives an empty codEmpr.
UserProfile parseUserProfile(const QString& emprUsua) {
    const int index = typeLetterPosition(emprUsua) - 1;
    if (index < 0) throw rtl::Exception(QStringLiteral("Tipo de Usuario Invalido"));
    UserProfile p;
    p.posTipo = index + 1;
    p.codEmpr = emprUsua.left(index);
    p.tipUsua = emprUsua.mid(index, 1);
    return p;
}

Permission decidePermission(const QString& emprUsua, int posTipo, bool hasUser) {
    Permission p;
    // posTipo comes from the caller and need not fit this text, so it is range-checked before at()
    // is used; a misfit denies access.
    if (!hasUser || posTipo <= 0 || posTipo > emprUsua.size()) return p;
    const QChar type = emprUsua.at(posTipo - 1);
    const int flagIndex = posTipo - 1 + 5;
    // In "07CabcdS" with posTipo 3 the letter is at index 2 and the flag at index 7. A profile too
    // short for a flag yields a null character, which denies type "C" and does not affect "A" or
    // "D".
    const QChar flag = flagIndex < emprUsua.size() ? emprUsua.at(flagIndex) : QChar();
    if (type == QLatin1Char('A')) {
        p.granted = true;
        p.auditor = true;
    } else if (type == QLatin1Char('D')) {
        p.granted = true;
    } else if (type == QLatin1Char('C')) {
        p.granted = flag == QLatin1Char('S');
    }
    return p;
}

QString statusBarText(const QString& engine, const QString& database, const QString& server, const QString& protocol) {
    QString s = QStringLiteral("    Motor :") + engine;
    if (engine == QLatin1String("ORA"))
        s += QStringLiteral("  Base : ") + database + QStringLiteral("  Servidor : ") + server;
    else
        s += QStringLiteral("  Base : ") + QStringLiteral("  Servidor : ") + database;
    return s + QStringLiteral("     Protocolo: ") + protocol;
}

vcl::TColor engineColor(const QString& engine, bool trace, vcl::TColor fallback) {
    // Tracing takes precedence over the engine's own colour.
    if (trace) return 0x0006FFFF;
    if (engine == QLatin1String("ORA")) return vcl::clRed;
    if (engine == QLatin1String("MSSQL")) return vcl::clBlue;
    if (engine == QLatin1String("PG")) return vcl::clGreen;
    return fallback;
}

vcl::TColor companyPanelColor(const QString& selectedCode, const QString& hostCode) {
    // "07" and "7" name the same company.
    bool okA = false, okB = false;
    const int a = rtl::trim(selectedCode).toInt(&okA);
    const int b = rtl::trim(hostCode).toInt(&okB);
    // Codes compare as numbers only when both convert; otherwise the trimmed texts must match
    // exactly, including case.
    const bool same = (okA && okB) ? a == b : rtl::trim(selectedCode) == rtl::trim(hostCode);
    return same ? vcl::clBtnFace : vcl::clInfoBk;
}

QStringList splitCommaText(const QString& text) {
    QStringList out;
    if (text.isEmpty()) return out;
    QString cur;
    int i = 0;
    const int n = text.size();
    // Each pass adds one item, then stops at the end of the text or steps over a comma. A trailing
    // comma therefore yields a last empty item: "a," gives "a" and "".
    while (true) {
        cur.clear();
        if (i < n && text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote adds one quote and stays inside the item, while a single one
                    // ends the quoted part: "b,""c""" in quotes reads as b,"c" and its comma does
                    // not split.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        cur += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cur += text.at(i++);
            }
            // Anything between the closing quote and the next comma belongs to the item.
            while (i < n && text.at(i) != QLatin1Char(',')) cur += text.at(i++);
        } else {
            while (i < n && text.at(i) != QLatin1Char(',')) cur += text.at(i++);
        }
        out << cur;
        if (i >= n) break;
        ++i;  // the comma
    }
    return out;
}

int companyIndex(const QStringList& codes, const QString& code) {
    const QString wanted = rtl::trim(code);
    for (int i = 0; i < codes.size(); ++i)
        if (rtl::trim(codes.at(i)) == wanted) return i;
    // An empty list also gives 0, which is then not a valid index into it.
    return 0;
}

QString helpModuleCode(const QString& codProg) { return codProg.mid(1, 2).toUpper(); }

void describeError(std::exception_ptr error, QString& className, QString& message) {
    className.clear();
    message.clear();
    if (!error) return;
    try {
        // Rethrowing is how the type behind the pointer is recovered. The rtl::Exception handler
        // comes first so that its own class name and message are kept.
        std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        className = QString::fromLatin1(e.className());
        message = e.message();
    } catch (const std::exception& e) {
        className = QStringLiteral("Exception");
        message = QString::fromUtf8(e.what());
    } catch (...) {
        className = QStringLiteral("Exception");
        message = QStringLiteral("Error desconocido");
    }
}

QString errorKind(std::exception_ptr error) {
    if (!error) return QStringLiteral("G");
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // Leaves the function, since the handlers below belong to the same try and do not catch it
        // again.
        throw;
    } catch (const rtl::Exception& e) {
        return QString(QLatin1Char(e.kind()));
    } catch (...) {
        return QStringLiteral("X");
    }
}

bool isExportedField(const QString& fieldName, bool calculatedOrLookup, bool auditor, bool upperCaseNames) {
    // Tested before the auditor mode, so that an auditor does not get calculated or lookup fields
    // either.
    if (calculatedOrLookup) return false;
    if (auditor) return true;
    static const char* const audit[] = {"act_usua", "act_hora", "act_esta"};
    for (const char* a : audit) {
        QString name = QString::fromLatin1(a);
        if (upperCaseNames) name = name.toUpper();
        if (fieldName == name) return false;
    }
    return true;
}

InputOptionLayout layoutInputOption(const QString& caption, const QStringList& options, const QString& groupCaption,
                                    int defaultIndex, const std::function<int(const QString&)>& width) {
    // The defaults of the structure act as minimum sizes; the steps below only widen or heighten
    // them, except for the group height, which follows the option count.
    InputOptionLayout l;
    const QString formCaption = rtl::trim(caption);
    QString group = QStringLiteral("Seleccione una opción");
    if (!rtl::trim(groupCaption).isEmpty()) group = rtl::trim(groupCaption);
    const int captionWidth = width(formCaption);
    if (l.groupWidth < width(group) + 32) l.groupWidth = width(group) + 32;
    if (l.groupWidth < captionWidth) l.groupWidth = captionWidth;
    for (int k = 0; k < options.size(); ++k) {
        // 28 pixels per option: three options give 84, and with no options the default of 24
        // stays.
        l.groupHeight = 28 * (k + 1);
        const int w = width(rtl::trim(options.at(k))) + 32;
        if (l.groupWidth < w) l.groupWidth = w;
    }
    // An index outside the options leaves selectedIndex at -1, so nothing is preselected.
    if (defaultIndex >= 0 && defaultIndex < options.size()) l.selectedIndex = defaultIndex;
    // Must follow the loop, because the button column stands to the right of the final group
    // width: 8 + 185 + 8 puts it at 201 when no text widens the group.
    l.okLeft = l.groupLeft + l.groupWidth + 8;
    l.cancelTop = l.okTop + l.buttonHeight + 8;
    // Three options need 8 + 84 + 8 = 100, so the default height of 102 holds; four need 128 and
    // raise it.
    if (l.clientHeight < l.groupTop + l.groupHeight + 8) l.clientHeight = l.groupTop + l.groupHeight + 8;
    const int wanted = std::max(captionWidth + 64, l.groupWidth + l.buttonWidth + 24);
    if (l.clientWidth < wanted) l.clientWidth = wanted;
    return l;
}

}  // namespace framework
