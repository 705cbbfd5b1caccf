#pragma once
// The notes button of the suite's forms: it knows the program, the user and
// optionally the field of a data set the notes belong to; its glyph shows
// whether notes exist ("NOTASB") or not ("NOTAS").
#include "platform/db/dataset.h"
#include "platform/vcl/controls.h"

#include "data/sdcomconnection.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace notes {

class TKNotas : public vcl::SpeedButton {
    Q_OBJECT
    Q_PROPERTY(QObject* DataSet READ dataSetObject WRITE setDataSetObject)
    Q_PROPERTY(QString TituloForma READ tituloForma WRITE setTituloForma)
    Q_PROPERTY(QString Forma READ forma WRITE setForma)
    Q_PROPERTY(QString Campo READ campo WRITE setCampo)
    Q_PROPERTY(QString Usuario READ usuario WRITE setUsuario)
    Q_PROPERTY(QObject* Servidor READ servidorObject WRITE setServidorObject)
public:
    explicit TKNotas(QWidget* parent = nullptr, const QString& name = {});
    ~TKNotas() override;

    db::DataSet* dataSet() const { return dataSet_.data(); }
    void setDataSet(db::DataSet* ds);
    QObject* dataSetObject() const;
    void setDataSetObject(QObject* o);
    QString tituloForma() const { return tituloForma_; }
    void setTituloForma(const QString& v) { tituloForma_ = v; }
    QString forma() const { return forma_; }
    void setForma(const QString& v) { forma_ = v; }
    QString campo() const { return campo_; }
    void setCampo(const QString& v) { campo_ = v; }
    QString usuario() const { return usuario_; }
    void setUsuario(const QString& v) { usuario_ = v; }
    data::SDCOMConnection* servidor() const { return servidor_; }
    void setServidor(data::SDCOMConnection* s) { servidor_ = s; }
    QObject* servidorObject() const;
    void setServidorObject(QObject* o);

    // Whether notes of this form exist for the user (own notes and general
    // ones), counted on the application server. Does not look at Campo.
    bool ExistenNotas();
    // "NOTASB" when `exist`, else "NOTAS"; the button is repainted.
    void setGlyphFor(bool exist);
    // The name of the glyph shown now ("NOTAS" or "NOTASB").
    QString glyphName() const { return glyphName_; }

    // The statement of the existence count for a field name (blank: the
    // whole form); parameters P_FOR_NOTA, P_USU_NOTA and, with a field,
    // P_CAM_NOTA and P_CON_CAMP.
    static QString existenceSql(const QString& fieldName);
    // The count on `server`, with the values upper-cased as the statement expects.
    static int countNotes(data::SDCOMConnection& server, const QString& user, const QString& form,
                          const QString& fieldName, const QString& content);

    // What a click opens after the owner's click handler ran: the notes form
    // of the notes subsystem registers itself here. Without it the click
    // re-checks the notes and shows the glyph.
    using NotesOpener = std::function<void(TKNotas& button)>;
    static void setNotesOpener(NotesOpener opener);

    // How the button asks whether notes exist for a field name, content and
    // alias (all empty: the whole form): the notes form registers a check
    // through its own PExistenNotas. Without it the count runs here.
    using NotesChecker = std::function<bool(TKNotas& button, const QString& fieldName, const QString& content,
                                            const QString& alias)>;
    static void setNotesChecker(NotesChecker checker);

    // The content of a field as the notes file it, by its data type: integers
    // as decimal digits, floating point in the shortest general form, date-time
    // as short date and long time, characters as they stand, any other type
    // (and null) an empty text.
    static QString textoCampo(const db::Field& f);

private:
    void clickAction();
    // After a move or a post on the bound data set: the glyph of the current
    // record's notes.
    void recheck(db::DataSet& ds);
    bool existen(const QString& fieldName, const QString& content, const QString& alias);
    // Gives the data set its own handlers back (when they are still the
    // button's hooks) and makes the hooks left in a chain inert.
    void unhook();

    // What a hook installed on the data set shares with the button: the
    // data set's handler it replaced, which runs first, and the button while
    // it is bound.
    struct HookState {
        QPointer<TKNotas> button;
        db::DataSetNotifyEvent saved;
    };
    struct Hook {
        std::shared_ptr<HookState> state;
        void operator()(db::DataSet& ds) const;
    };
    std::shared_ptr<HookState> afterScroll_, afterPost_;

    QPointer<db::DataSet> dataSet_;
    QString tituloForma_, forma_, campo_, usuario_;
    QPointer<data::SDCOMConnection> servidor_;
    QString glyphName_;
};

}  // namespace notes
