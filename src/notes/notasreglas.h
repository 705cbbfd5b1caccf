#pragma once
// The decisions of the notes store, free of windows and data sets: the
// statements of every query, the values a new note and an alert receive, the
// checks before a note is stored, the numbering, the delete rules, the mail
// body and the enabled states of the file buttons. The notes form wires them.
#include "platform/rtl/variant.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace notes {

// Statement lines, joined by line breaks into the data set's SQL.
QStringList sqlNotas(const QString& nombreCampo);       // AbrirNotas: empty field name = whole form
QStringList sqlExistencia(const QString& nombreCampo);  // ConsultarExistencia: blank after trimming = whole form
QStringList sqlNotaUnica();                             // AbrirNotaUnica
QStringList sqlNota();                                  // AbrirNota
QStringList sqlArchivos();                              // AbrirArchivos
QString sqlSiguienteNumero();
QString sqlUsuarios();
QString sqlConot();
QString sqlValidarEmpleado();
QString sqlDatosBuzon();
QString sqlBuzonDestino();
// The statement that QryGnNfile runs: `actual` kept when it is the same
// statement (trimmed, ignoring case), else the trimmed, upper-cased one.
QString sqlArchivosPara(const QString& actual);

inline QString joinSql(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")); }

// Whether the list and the count add the field conditions.
inline bool listaConCampo(const QString& nombreCampo) { return !nombreCampo.isEmpty(); }
bool existenciaConCampo(const QString& nombreCampo);

// The values the alert rule writes when ALE_NOTA changes to `aleNota`
// (null: nothing). A null member means: set the column to null.
struct ValoresAlerta {
    QString cumAler, corAler, mosNota;
    std::optional<QString> priAler;  // nullopt: null
    bool limpiarFecha = false;       // FEC_ALER := null
};
std::optional<ValoresAlerta> reglaAlerta(const rtl::Variant& aleNota);

// What the checks before storing look at.
struct NotaAGuardar {
    rtl::Variant aleNota, fecAler, priAler, temNota;
};
// The first failed check's message, or nullopt when the note may be stored.
std::optional<QString> validarNota(const NotaAGuardar& n);

// The number of the next note of a form from MAX(RMT_NOTA).
int siguienteNumero(const rtl::Variant& maximo);

// The hidden toolbar's delete: the refusing message, or nullopt to go on.
std::optional<QString> reglaBorradoEstricto(int detallesCorreo, int archivos);

// Questions of a delete.
QString preguntaEliminar();
QString preguntaArchivos();

// The caption of the form.
QString tituloLista(const QString& tituloForma, const QString& nombreCampo, const QString& tituloCampo,
                    const QString& temaCampo);

// "Apellido Nombre" of an employee.
QString nombreEmpleado(const QString& apellido, const QString& nombre);

// A row of the employee check of a mail detail (QryValidar).
struct EmpleadoContrato {
    rtl::Variant codEmpr, codEmpl;
    QString nomEmpl, apeEmpl;
    rtl::Variant indActi;
};
// What the check of COD_EMPL sets on the mail detail.
struct DetalleEmpleado {
    rtl::Variant codEmpr;
    QString nombre;  // DtfNmbEmpleado
};
// COD_EMPL set to `codEmpl`: the first row of that employee with an active
// contract ("A"); nullopt sets nothing and is no error.
std::optional<DetalleEmpleado> validarDetalleCorreo(const std::vector<EmpleadoContrato>& filas, double codEmpl);
// The computed name of a shown detail: the first row of that employee,
// active or not; nullopt leaves the name empty.
std::optional<QString> nombreDetalleCorreo(const std::vector<EmpleadoContrato>& filas, double codEmpl);

// Enabled states of the hidden file buttons: insert, delete, edit, post, cancel.
struct BotonesArchivo {
    bool ins = false, del = false, edt = false, pos = false, can = false;
    friend bool operator==(const BotonesArchivo&, const BotonesArchivo&) = default;
};
enum class EstadoArchivos { Cerrado,
                            Consulta,
                            Edicion };
BotonesArchivo botonesArchivo(EstadoArchivos e);

// Content of a note for its mail body. Null members are left out.
struct ContenidoCorreo {
    rtl::Variant fecAler;  // the control date
    QString prioridad;     // the priority box's item text; empty when it shows none
    rtl::Variant desNot[5];
    rtl::Variant litNota;
    struct Archivo {
        QString ruta, descripcion;
    };
    std::vector<Archivo> archivos;
};
// The body text, lines joined with CR LF.
QString cuerpoCorreo(const ContenidoCorreo& c);
// The body as lines (every CR starts a new line).
QStringList lineasCuerpo(const ContenidoCorreo& c);

}  // namespace notes
