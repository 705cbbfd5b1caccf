/*
 * Builds the SQL for the note tables and decides, from values handed in, which alert columns
 * change, whether a note may be stored or deleted, and how it reads as a mail. Nothing here runs a
 * query or keeps state between calls: the caller executes the statements, binds their parameters
 * and passes the results back in. The note queries start from one shared column list and add their
 * own conditions. The checks on storing and deleting return the refusing message, and nullopt
 * there means go ahead.
 */
#include "notes/notasreglas.h"

#include "platform/rtl/strutils.h"

#include <QFileInfo>

namespace notes {

namespace {

// Callers append their WHERE lines after the FROM, so that line must stay last. The line before it
// ends without a comma; a column added after ACT_ESTA needs one there.
QStringList columnasNotas() {
    return {QStringLiteral("SELECT FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP,"), QStringLiteral("ALE_NOTA, TIP_ALER, FEC_ALER, CUM_ALER,"),
            QStringLiteral("TEM_NOTA, PRI_ALER, COR_ALER, USU_NOTA,"), QStringLiteral("USU_ALTE, FEC_NOTA, DES_NOT1, DES_NOT2,"),
            QStringLiteral("DES_NOT3, DES_NOT4, DES_NOT5, MOS_NOTA,"), QStringLiteral("LIT_NOTA, ACT_USUA, ACT_HORA, ACT_ESTA"),
            QStringLiteral("FROM GN_NOTAS")};
}

bool nulo(const rtl::Variant& v) { return v.isEmptyOrNull(); }

}  // namespace

// The first side of the OR selects the notes that match a user; the second has no USU_NOTA
// condition, so it brings in the notes of the bound alert type whoever wrote them. The columns are
// upper-cased, so the bound values must be in upper case to match.
QStringList sqlNotas(const QString& nombreCampo) {
    QStringList l = columnasNotas();
    l << QStringLiteral("WHERE (UPPER(FOR_NOTA) LIKE :PST_FOR_NOTA") << QStringLiteral("AND  UPPER(USU_NOTA) LIKE :PST_USU_NOTA");
    // Both cases close the parenthesis that the WHERE line opened and then open another for the OR
    // side. Without a field, both sides demand a null CAM_NOTA, which keeps notes tied to a field
    // out of the whole-form list.
    if (listaConCampo(nombreCampo))
        l << QStringLiteral("AND  UPPER(CAM_NOTA) LIKE :PST_CAM_NOTA") << QStringLiteral("AND  UPPER(CON_CAMP) LIKE :PST_CON_CAMP)")
          << QStringLiteral("OR (UPPER(TIP_ALER) = :PST_TIP_ALER") << QStringLiteral("AND UPPER(FOR_NOTA) LIKE :PST_FOR_NOTA")
          << QStringLiteral("AND UPPER(CAM_NOTA) LIKE :PST_CAM_NOTA") << QStringLiteral("AND UPPER(CON_CAMP) LIKE :PST_CON_CAMP)");
    else
        l << QStringLiteral("AND CAM_NOTA IS NULL)") << QStringLiteral("OR (UPPER(TIP_ALER) = :PST_TIP_ALER")
          << QStringLiteral("AND UPPER(FOR_NOTA) LIKE :PST_FOR_NOTA") << QStringLiteral("AND UPPER(CAM_NOTA) IS NULL)");
    return l;
}

// A name made only of blanks counts as no field here, while listaConCampo takes it as one.
bool existenciaConCampo(const QString& nombreCampo) { return !rtl::trim(nombreCampo).isEmpty(); }

// Has the two-sided shape of sqlNotas, but the alert type of the second side is fixed to 'G'
// instead of bound. COUNT yields a row even when nothing matches, so the answer is then EXISTE =
// 0, not an empty result.
QStringList sqlExistencia(const QString& nombreCampo) {
    QStringList l{QStringLiteral("SELECT COUNT(FOR_NOTA) AS EXISTE"), QStringLiteral("FROM GN_NOTAS"),
                  QStringLiteral("WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA"), QStringLiteral("AND  UPPER(USU_NOTA) LIKE :P_USU_NOTA")};
    if (existenciaConCampo(nombreCampo))
        l << QStringLiteral("AND UPPER(CAM_NOTA) LIKE UPPER(:P_CAM_NOTA)") << QStringLiteral("AND UPPER(CON_CAMP) LIKE :P_CON_CAMP)")
          << QStringLiteral("OR (TIP_ALER LIKE 'G'") << QStringLiteral("AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA")
          << QStringLiteral("AND UPPER(CAM_NOTA) LIKE :P_CAM_NOTA") << QStringLiteral("AND UPPER(CON_CAMP) LIKE :P_CON_CAMP)");
    else
        l << QStringLiteral("AND CAM_NOTA IS NULL)") << QStringLiteral("OR (TIP_ALER LIKE 'G'")
          << QStringLiteral("AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA") << QStringLiteral("AND CAM_NOTA IS NULL)");
    return l;
}

QStringList sqlNotaUnica() {
    QStringList l = columnasNotas();
    l << QStringLiteral("WHERE UPPER(FOR_NOTA) LIKE :P_FOR_NOTA") << QStringLiteral("AND UPPER(USU_NOTA) LIKE :P_USU_NOTA")
      << QStringLiteral("AND RMT_NOTA = :P_RMT_NOTA");
    return l;
}

QStringList sqlNota() {
    QStringList l = columnasNotas();
    // Form and number go together: sqlSiguienteNumero numbers the notes within a form, so the same
    // RMT_NOTA can occur under several forms.
    l << QStringLiteral("WHERE UPPER(FOR_NOTA) = :FOR_NOTA") << QStringLiteral("AND RMT_NOTA = :RMT_NOTA");
    return l;
}

// The RTRIM lets a FOR_NOTA padded with trailing blanks equal the bound text.
QStringList sqlArchivos() {
    return {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA,"), QStringLiteral("FOR_NOTA, RMT_NOTA, RUT_FILE,"),
            QStringLiteral("DES_FILE"), QStringLiteral("FROM GN_NFILE"), QStringLiteral("WHERE UPPER(RTRIM(FOR_NOTA)) = :PST_FOR_NOTA"),
            QStringLiteral("AND RMT_NOTA = :PIN_RMT_NOTA")};
}

QString sqlArchivosPara(const QString& actual) {
    const QString nueva = rtl::trim(joinSql(sqlArchivos())).toUpper();
    // Only the outer blanks and the case are evened out; line breaks and inner spacing must agree.
    // A lower-case copy with a trailing line break is thus returned untouched.
    return rtl::trim(actual).toUpper() == nueva ? actual : nueva;
}

QString sqlSiguienteNumero() {
    return QStringLiteral("SELECT MAX(RMT_NOTA) AS RMT_NOTA FROM GN_NOTAS  WHERE (FOR_NOTA = :P_FOR_NOTA or FOR_NOTA like :P_FOR_NOTA)");
}
QString sqlUsuarios() { return QStringLiteral("select cod_usua,nom_usua from gn_usuar"); }
QString sqlConot() {
    return QStringLiteral("SELECT  * FROM GN_CONOT  WHERE  FOR_NOTA  = :FOR_NOTA  AND      RMT_NOTA = :RMT_NOTA");
}
// The join gives a row for each contract, so an employee with two contracts comes back twice;
// validarDetalleCorreo and nombreDetalleCorreo choose among those rows.
QString sqlValidarEmpleado() {
    return QStringLiteral(
        "select   a.cod_empr,a.cod_empl,a.nom_empl,a.ape_empl,ind_acti  from      bi_emple a , nm_contr b  where   a.cod_empr =  "
        "b.cod_empr  and       a.cod_empl =  b.cod_empl  and       a.cod_empl = :P_COD_EMPL");
}
QString sqlDatosBuzon() {
    return QStringLiteral("SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA))");
}
QString sqlBuzonDestino() { return QStringLiteral("select usu_mbox  from gn_usuar  where (cod_usua = :P_COD_USUA)"); }

// A text starting with N switches the alert off: hidden, no priority and the date cleared. Other
// values switch it on with priority "1", the code of "Media" in TPrioridadBox, and leave the date
// alone, so validarNota still asks for one.
std::optional<ValoresAlerta> reglaAlerta(const rtl::Variant& aleNota) {
    if (nulo(aleNota)) return std::nullopt;
    ValoresAlerta v;
    v.cumAler = QStringLiteral("N");
    v.corAler = QStringLiteral("N");
    if (aleNota.toString().startsWith(u'N')) {
        v.mosNota = QStringLiteral("N");
        v.priAler = std::nullopt;
        v.limpiarFecha = true;
    } else {
        v.mosNota = QStringLiteral("S");
        v.priAler = QStringLiteral("1");
    }
    return v;
}

// The date and the priority are required only when ALE_NOTA is exactly "S"; the subject is
// required in both cases. The order decides which message shows when several values are missing:
// date, priority, subject.
std::optional<QString> validarNota(const NotaAGuardar& n) {
    if (!nulo(n.aleNota) && n.aleNota.toString() == QStringLiteral("S")) {
        if (nulo(n.fecAler)) return QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!");
        if (nulo(n.priAler)) return QStringLiteral("No Existe Prioridad de Alerta!!");
    }
    if (nulo(n.temNota)) return QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!");
    return std::nullopt;
}

// MAX over a form without notes is null, so its first note gets 1; a maximum of 41 gives 42.
int siguienteNumero(const rtl::Variant& maximo) { return nulo(maximo) ? 1 : maximo.toInt() + 1; }

// Mail details are tested before files, so a note with both reports the mail details first.
std::optional<QString> reglaBorradoEstricto(int detallesCorreo, int archivos) {
    if (detallesCorreo > 0) return QStringLiteral("Existen detalles de correo que deben ser eliminados antes de eliminar la nota.");
    if (archivos > 0) return QStringLiteral("Existen archivos asociados a la nota que deben ser eliminados antes de continuar.");
    return std::nullopt;
}

QString preguntaEliminar() { return QStringLiteral("Desea Eliminar el Registro?"); }
QString preguntaArchivos() {
    return QStringLiteral("La nota seleccionada contiene archivos asociados que serán eliminados.") + QStringLiteral("\r\n") +
           QStringLiteral("Desea continuar?");
}

// With a field the caption has three parts, such as "Notas-Ciudad-Bogota"; without one the last
// two arguments are ignored.
QString tituloLista(const QString& tituloForma, const QString& nombreCampo, const QString& tituloCampo, const QString& temaCampo) {
    if (nombreCampo.isEmpty()) return tituloForma;
    return tituloForma + QStringLiteral("-") + tituloCampo + QStringLiteral("-") + temaCampo;
}

QString nombreEmpleado(const QString& apellido, const QString& nombre) {
    return rtl::trim(apellido) + QStringLiteral(" ") + rtl::trim(nombre);
}

namespace {
// The null test comes first so that a row without a code cannot match, not even a search for 0.
bool mismoEmpleado(const EmpleadoContrato& e, double codEmpl) {
    return !nulo(e.codEmpl) && e.codEmpl.toDouble() == codEmpl;
}
}  // namespace

std::optional<DetalleEmpleado> validarDetalleCorreo(const std::vector<EmpleadoContrato>& filas, double codEmpl) {
    // Inactive rows are passed over rather than ending the search: with a first contract "I" and a
    // second "A", the second one supplies the company code.
    for (const auto& e : filas)
        if (mismoEmpleado(e, codEmpl) && !nulo(e.indActi) && e.indActi.toString() == QStringLiteral("A"))
            return DetalleEmpleado{e.codEmpr, nombreEmpleado(e.apeEmpl, e.nomEmpl)};
    return std::nullopt;
}

std::optional<QString> nombreDetalleCorreo(const std::vector<EmpleadoContrato>& filas, double codEmpl) {
    for (const auto& e : filas)
        if (mismoEmpleado(e, codEmpl)) return nombreEmpleado(e.apeEmpl, e.nomEmpl);
    return std::nullopt;
}

BotonesArchivo botonesArchivo(EstadoArchivos e) {
    switch (e) {
        case EstadoArchivos::Cerrado: return {};
        case EstadoArchivos::Consulta: return {true, true, true, false, false};
        case EstadoArchivos::Edicion: return {false, false, false, true, true};
    }
    // Reached only by a value outside the enumerators; the buttons then stay disabled as for
    // Cerrado.
    return {};
}

QString cuerpoCorreo(const ContenidoCorreo& c) { return lineasCuerpo(c).join(QStringLiteral("\r\n")); }

// Each piece is written with a CR in front of it, so the body opens with a blank line. A date,
// priority "Alta" and a first description "x" split into "", "Fecha: ...", "Prioridad: Alta", "",
// "1: x".
QStringList lineasCuerpo(const ContenidoCorreo& c) {
    const QChar cr(u'\r');
    QString texto;
    if (!nulo(c.fecAler)) texto += cr + QStringLiteral("Fecha: ") + c.fecAler.toString();
    if (!c.prioridad.isEmpty()) texto += cr + QStringLiteral("Prioridad: ") + c.prioridad;
    // Added even when date and priority are missing; it makes the blank line before the
    // descriptions.
    texto += cr;
    static const char* const etiquetas[5] = {"1: ", "2: ", "3: ", "4: ", "5: "};
    for (int i = 0; i < 5; ++i)
        if (!nulo(c.desNot[i])) texto += cr + QString::fromLatin1(etiquetas[i]) + c.desNot[i].toString();
    if (!nulo(c.litNota)) texto += cr + QStringLiteral("Texto: ") + cr + c.litNota.toString();

    // Collected apart from the text so that its own leading CR gives one blank line before the
    // first file. Only the file name is written, not its folder.
    QString archivos;
    for (const auto& a : c.archivos)
        archivos += cr + QStringLiteral("Archivo: ") + QFileInfo(a.ruta).fileName() + cr + a.descripcion;

    // The text keeps lines: a CR LF or a lone LF of the free text also ends one.
    auto lineas = [](QString t) {
        // CR LF must be replaced before the lone LF; the other way round it would become two CRs
        // and add a blank line.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(u'\n', u'\r');
        QStringList l = t.split(u'\r');
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();  // a closing CR ends the last line
        return l;
    };
    QStringList cuerpo = lineas(texto);
    // The closing CR is the one that the lambda strips. Without it, an empty description of the
    // last file would lose its line.
    if (!archivos.isEmpty()) cuerpo += lineas(archivos + cr);
    return cuerpo;
}

}  // namespace notes
