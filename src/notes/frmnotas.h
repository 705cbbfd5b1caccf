#pragma once
// The notes form: the modal window in which a user reads, writes, deletes
// and prints the notes and alerts of a program, attaches files to a note and
// opens them, and from which a stored note is mailed to its alternate user.
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "notes/notascorreo.h"
#include "notes/notasreglas.h"
#include "platform/db/widgets/datasource.h"
#include "platform/vcl/forms.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Ui {
class FrmNotas;
}

namespace notes {

class TKNotas;

// The notes data set: "stored" runs only once the server took the row.
class TNotasDataSet : public data::SClientDataSet {
    Q_OBJECT
public:
    using data::SClientDataSet::SClientDataSet;
    void post() override;
    // After a post whose change the server applied.
    std::function<void(TNotasDataSet&)> AfterStored;
};

class TFrmNotas : public vcl::Form {
    Q_OBJECT
public:
    explicit TFrmNotas(QObject* owner = nullptr);
    ~TFrmNotas() override;

    // --- entry points
    void PGenerarNotas(QObject* pOwner, data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                       const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                       const QString& pTituloCampo, const QString& pTemaCampo);
    void PGenerarNotaUnica(QObject* pOwner, data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                           const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                           const QString& pTituloCampo, const QString& pTemaCampo, int pRmtNota);
    bool PExistenNotas(QObject* pOwner, data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                       const QString& pNombreForma, const QString& pNombreCampo, const QString& pTemaCampo,
                       const QString& pAliasName);
    QString PVerNota(QObject* pOwner, data::SDCOMConnection* pDCServidor, const QString& pCodUsua,
                     const QString& pStForNota, int pInRmtNota);

    // --- queries
    void AsignarServidor(data::SDCOMConnection* c);
    void AbrirNotas(const QString& usuario, const QString& forma, const QString& campo, const QString& contenido);
    void AbrirNotaUnica(const QString& usuario, const QString& forma, int numero);
    void AbrirNota(const QString& forma, int numero);
    int ConsultarExistencia(const QString& usuario, const QString& forma, const QString& campo, const QString& contenido);
    int SiguienteNumero();
    void AbrirArchivos(const QString& forma, int numero);

    // --- actions of the window
    void SpdBttnGrillaClick();
    void SpeedButton1Click();  // print
    void BitBtnAbrirClick();   // open the selected file
    void ElegirArchivo();      // ellipsis of the RUT_FILE column
    void SB6Click();           // the hidden toolbar's delete
    void EnviarCorreo();
    bool DatosBuzon(const QString& usuario, QString& nombre, CredencialCorreo& credencial, QString& buzon);
    QString BuzonDestino(const QString& usuario);

    // --- state
    QString FUsuario, FNombreForma, FNombreCampo, FTemaCampo, FAliasName, FTituloForma;
    int FRMT_NOTA = 0;
    bool gBoModificado = false;

    // --- data
    TNotasDataSet* QryGnNotas;
    data::SClientDataSet* QryExiste;
    data::SClientDataSet* QryTemporal;
    data::SClientDataSet* QryUsuarios;
    data::SClientDataSet* QryGnConot;
    data::SClientDataSet* QryValidar;
    data::SClientDataSet* QryGnNfile;
    vcl::DataSource* DtsNotas;
    vcl::DataSource* DtsArchivos;
    vcl::DataSource* DtsUsuarios;
    vcl::DataSource* DtsConot;

    Ui::FrmNotas* ui() const { return ui_.get(); }

    // Opens the notes form from the notes button (the button's click).
    static void abrirDesdeBoton(TKNotas& boton);
    // Makes the notes button open this form.
    static void registrarEnBoton();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Preparar(data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario, const QString& pNombreForma,
                  const QString& pTituloForma, const QString& pNombreCampo, const QString& pTemaCampo);
    void createDataSets();
    void bindControls();
    void showModalForm();
    void setAlertState(bool marcada);
    void updateFileButtons();
    void onNoteMoved();
    void openConot(const QString& forma, int numero);
    void onNotesOpened(db::DataSet& ds);
    void onAlertChanged(db::Field& f);
    void beforeNotePost(db::DataSet& ds);
    void beforeNoteDelete(db::DataSet& ds);
    void onNewNote(db::DataSet& ds);
    void onNoteEdit(db::DataSet& ds);
    void onNewFile(db::DataSet& ds);
    void onFileEdit(db::DataSet& ds);
    void onFileStored(db::DataSet& ds);
    void beforeDetailChange(db::DataSet& ds);
    void onNewDetail(db::DataSet& ds);
    void onDetailStored(db::DataSet& ds);
    void validateEmployee(db::Field& f);
    void calcDetailName(db::DataSet& ds);
    // The rows of the employee check for one employee number.
    std::vector<EmpleadoContrato> queryEmployee(double codEmpl);
    rtl::Variant serverTime();

    std::unique_ptr<Ui::FrmNotas> ui_;
    QPointer<data::SDCOMConnection> server_;
    bool noteNotStored_ = false;  // the current row never reached the server
};

}  // namespace notes
