#pragma once
// The decisions of the report form's start-up and services, kept apart from
// the windows that show them so that tables of cases can drive them.
#include "platform/vcl/colors.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

namespace framework {

// The profile the host passes ("<company><type letter><flags>").
struct UserProfile {
    int posTipo = 0;  // 1-based position of the type letter
    QString codEmpr;  // the characters before it
    QString tipUsua;  // the letter
};
// The first "C"; when there is none the first "D"; then the first "A".
// Raises rtl::Exception "Tipo de Usuario Invalido" when there is none.
UserProfile parseUserProfile(const QString& emprUsua);
// The 1-based position of that letter, 0 when there is none.
int typeLetterPosition(const QString& emprUsua);

struct Permission {
    bool granted = false;
    bool auditor = false;
};
// The permission check on the profile the server answered: the character at
// posTipo (1-based, typeLetterPosition of that profile) is the type letter and
// the character five places after it the access flag.
Permission decidePermission(const QString& emprUsua, int posTipo, bool hasUser);

// Caption of the menu item InfoBde.
QString statusBarText(const QString& engine, const QString& database, const QString& server, const QString& protocol);
// Colour of pnlMotor; `fallback` when the engine is none of the three.
vcl::TColor engineColor(const QString& engine, bool trace, vcl::TColor fallback);
// Colour of the status panels after a company change.
vcl::TColor companyPanelColor(const QString& selectedCode, const QString& hostCode);

// Comma text: items separated by commas; an item that begins with a double
// quote runs to the matching closing quote, with doubled quotes inside read as
// one. Blanks around unquoted items are kept (the names are shown as stored).
// An empty text is an empty list.
QStringList splitCommaText(const QString& text);
// Index of `code` in `codes` (compared trimmed), or 0 when absent.
int companyIndex(const QStringList& codes, const QString& code);

// Characters 2 and 3 of the program code, upper case ("KDulvar" -> "DU").
QString helpModuleCode(const QString& codProg);

// Kind letter for the suite's error dialog: "G" without an error object, else
// the error's kind ("R", "D", "C", "X"). std::bad_alloc is re-raised.
QString errorKind(std::exception_ptr error);
// Class name and message of the error (empty for none).
void describeError(std::exception_ptr error, QString& className, QString& message);

// Whether the text export writes a field: calculated and lookup fields never;
// the audit fields act_usua, act_hora and act_esta (compared exactly, in upper
// case when upperCaseNames) only in auditor mode.
bool isExportedField(const QString& fieldName, bool calculatedOrLookup, bool auditor, bool upperCaseNames);

// Sizes of the option-selection dialog, computed from text widths.
struct InputOptionLayout {
    int groupLeft = 8, groupTop = 8, groupWidth = 185, groupHeight = 24;
    int okLeft = 0, okTop = 8, cancelTop = 0, buttonWidth = 75, buttonHeight = 25;
    int clientWidth = 287, clientHeight = 102;
    int selectedIndex = -1;
};
// `width` measures a text with the dialog's font.
InputOptionLayout layoutInputOption(const QString& caption, const QStringList& options, const QString& groupCaption,
                                    int defaultIndex, const std::function<int(const QString&)>& width);

}  // namespace framework
