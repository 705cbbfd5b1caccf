#pragma once
// Message boxes and common dialogs; all go through runModal (modal.h).
#include "platform/vcl/application.h"
#include "platform/vcl/modal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace vcl {

enum class MsgDlgType { mtWarning,
                        mtError,
                        mtInformation,
                        mtConfirmation,
                        mtCustom };
using enum MsgDlgType;

enum MsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11
};
using MsgDlgButtons = unsigned;
inline constexpr MsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr MsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr MsgDlgButtons mbOKCancel = mbOK | mbCancel;
inline constexpr MsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// Caption: the type's caption ("Advertencia", "Error", "Información",
// "Confirmación"); the application title for mtCustom. Answers the button
// pressed as a modal result (mrYes, mrNo, mrOk ...); closing the box without
// a button answers mrCancel.
ModalResult MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext = 0);
// The box behind MessageDlg, MessageBox and ShowMessage: `kind` names it in
// the records of ModalHooks; defaultIndex is the default button's position.
ModalResult messageWindow(const QString& kind, const QString& text, const QString& caption, MsgDlgType type,
                          MsgDlgButtons buttons, int defaultIndex = 0);
// Information box with an OK button.
void ShowMessage(const QString& text);
// Asks for a text; true with `value` set when confirmed, `value` untouched otherwise.
bool InputQuery(const QString& caption, const QString& prompt, QString& value);

// Save and open dialogs. Filter in the runtime's form "Texto|*.txt|Todos|*.*"
// (pairs of description and masks); the pairs may also come mask first
// ("*.txt|Texto") as some forms write them: a part with a wildcard is the mask.
class FileDialogBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ fileName WRITE setFileName)
    Q_PROPERTY(QString DefaultExt READ defaultExt WRITE setDefaultExt)
    Q_PROPERTY(QString Filter READ filter WRITE setFilter)
    Q_PROPERTY(QString Title READ title WRITE setTitle)
    Q_PROPERTY(QString InitialDir READ initialDir WRITE setInitialDir)
    Q_PROPERTY(int FilterIndex READ filterIndex WRITE setFilterIndex)
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)
public:
    using QObject::QObject;
    QString fileName() const { return fileName_; }
    void setFileName(const QString& v) { fileName_ = v; }
    QString defaultExt() const { return defaultExt_; }
    void setDefaultExt(const QString& v) { defaultExt_ = v; }
    QString filter() const { return filter_; }
    void setFilter(const QString& v) { filter_ = v; }
    QString title() const { return title_; }
    void setTitle(const QString& v) { title_ = v; }
    QString initialDir() const { return initialDir_; }
    void setInitialDir(const QString& v) { initialDir_ = v; }
    int filterIndex() const { return filterIndex_; }
    void setFilterIndex(int v) { filterIndex_ = v; }
    int tagValue() const { return tag_; }
    void setTagValue(int v) { tag_ = v; }
    // The filter as Qt name filters ("Texto (*.txt)").
    QStringList nameFilters() const;
    // True with FileName set (DefaultExt added when the name has none).
    virtual bool Execute() = 0;

protected:
    bool run(bool save);

private:
    QString fileName_, defaultExt_, filter_, title_, initialDir_;
    int filterIndex_ = 1;
    int tag_ = 0;
};

class SaveDialog : public FileDialogBase {
    Q_OBJECT
public:
    using FileDialogBase::FileDialogBase;
    bool Execute() override { return run(true); }
};

class OpenDialog : public FileDialogBase {
    Q_OBJECT
public:
    using FileDialogBase::FileDialogBase;
    bool Execute() override { return run(false); }
};

class ColorDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int Tag READ tagValue WRITE setTagValue)
public:
    using QObject::QObject;
    TColor color() const { return color_; }
    void setColor(TColor c) { color_ = c; }
    int tagValue() const { return tag_; }
    void setTagValue(int v) { tag_ = v; }
    // True with Color set to the chosen colour.
    bool Execute();

private:
    TColor color_ = clBlack;
    int tag_ = 0;
};

}  // namespace vcl
