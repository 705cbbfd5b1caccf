// The decisions of the notes, driven by tables: the alert rule, the checks
// before a note is stored, the mail body, the file buttons, the message's
// refusals, and the employee check and name of the mail details.
#include "notes/notascorreo.h"
#include "notes/notasreglas.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using notes::reglaAlerta;
using rtl::Variant;

// Stands for an explicit null; the alert table also feeds an empty Variant() to show that both
// mean no value. It has to be defined above kEmpleados, which copies it, because namespace objects
// in one file are initialised in order of definition.
const Variant kNulo = Variant::null();

// ---- alert rule

struct CasoAlerta {
    const char* nombre;
    Variant aleNota;
    // False expects reglaAlerta to return an empty optional, and then the columns after this one
    // are not looked at.
    bool aplica;
    QString cum, cor, mos;
    // nullopt expects the rule to carry no priority at all, which is different from an empty
    // string.
    std::optional<QString> pri;
    bool limpiaFecha;
};

// The rows fix that only an upper-case N in first place makes a note: "No" counts as N, while "n"
// and "X" count as alerts. An alert gets priority "1" and leaves the date alone; a note gets no
// priority and asks for the date to be cleared.
TEST(ReglaAlerta, Table) {
    const CasoAlerta casos[] = {
        {"nulo: nada", kNulo, false, {}, {}, {}, std::nullopt, false},
        {"vacío: nada", Variant(), false, {}, {}, {}, std::nullopt, false},
        {"N: nota", Variant(QStringLiteral("N")), true, "N", "N", "N", std::nullopt, true},
        {"primer carácter N", Variant(QStringLiteral("No")), true, "N", "N", "N", std::nullopt, true},
        {"S: alerta", Variant(QStringLiteral("S")), true, "N", "N", "S", QStringLiteral("1"), false},
        {"otro valor: alerta", Variant(QStringLiteral("X")), true, "N", "N", "S", QStringLiteral("1"), false},
        {"n minúscula no es N", Variant(QStringLiteral("n")), true, "N", "N", "S", QStringLiteral("1"), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = reglaAlerta(c.aleNota);
        // An ASSERT ends the whole test at the first row that disagrees, so the later rows are not
        // run. Past it, an empty result is an expected one and the row is finished.
        ASSERT_EQ(r.has_value(), c.aplica);
        if (!r) continue;
        EXPECT_EQ(r->cumAler, c.cum);
        EXPECT_EQ(r->corAler, c.cor);
        EXPECT_EQ(r->mosNota, c.mos);
        EXPECT_EQ(r->priAler, c.pri);
        EXPECT_EQ(r->limpiarFecha, c.limpiaFecha);
    }
}

// ---- checks before storing

const QString kSinFecha = QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!");
const QString kSinPrioridad = QStringLiteral("No Existe Prioridad de Alerta!!");
// These texts are compared in full, and the server test expects the same ones from post(), so a
// change of wording has to be made in both files.
const QString kSinTema = QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!");

struct CasoValidar {
    const char* nombre;
    // Filled by position in the table: alert value, alert date, priority, subject.
    notes::NotaAGuardar nota;
    std::optional<QString> mensaje;
};

// The first failed check decides the message, in the order date, priority, subject. An S with all
// the rest null must complain about the date alone; with the date given, about the priority. Only
// S brings in the first two checks: N, null and X go straight to the subject.
TEST(ValidarNota, ChecksInOrder) {
    const Variant s(QStringLiteral("S")), n(QStringLiteral("N")), fecha = Variant::dateTime(45000.5),
                                                                  pri(QStringLiteral("0")), tema(QStringLiteral("Tema"));
    const CasoValidar casos[] = {
        {"nota completa", {n, kNulo, kNulo, tema}, std::nullopt},
        {"nota sin tema", {n, kNulo, kNulo, kNulo}, kSinTema},
        {"alerta nula se trata como nota", {kNulo, kNulo, kNulo, tema}, std::nullopt},
        {"alerta completa", {s, fecha, pri, tema}, std::nullopt},
        {"alerta sin fecha antes que sin tema", {s, kNulo, kNulo, kNulo}, kSinFecha},
        {"alerta sin fecha con prioridad", {s, kNulo, pri, tema}, kSinFecha},
        {"alerta sin prioridad antes que sin tema", {s, fecha, kNulo, kNulo}, kSinPrioridad},
        {"alerta completa sin tema", {s, fecha, pri, kNulo}, kSinTema},
        {"otro valor de alerta no exige fecha", {Variant(QStringLiteral("X")), kNulo, kNulo, tema}, std::nullopt},
        {"tema vacío es nulo", {n, kNulo, kNulo, Variant()}, kSinTema},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Comparing optionals covers both outcomes at once: a storable note gives nullopt on both
        // sides, and a message where none is expected fails too.
        EXPECT_EQ(notes::validarNota(c.nota), c.mensaje);
    }
}

// ---- mail body

struct CasoCuerpo {
    const char* nombre;
    notes::ContenidoCorreo contenido;
    QStringList lineas;
};

// Builds the content of one row. The lines come as pairs of number and text, in whatever order, so
// a row names only the lines it needs.
notes::ContenidoCorreo contenido(Variant fecha, QString prioridad, std::initializer_list<std::pair<int, QString>> lineas,
                                 Variant texto = Variant::null(), std::vector<notes::ContenidoCorreo::Archivo> archivos = {}) {
    notes::ContenidoCorreo c;
    // Each slot is set to null explicitly, so that a line the row does not name is a null one.
    for (auto& d : c.desNot) d = Variant::null();
    c.fecAler = fecha;
    c.prioridad = prioridad;
    // Numbers count from one and the array from zero: {3, "tercera"} lands in desNot[2]. Nothing
    // checks the range here, so a row may only use numbers the array has room for.
    for (const auto& [i, t] : lineas) c.desNot[i - 1] = Variant(t);
    c.litNota = texto;
    c.archivos = std::move(archivos);
    return c;
}

// The body opens with an empty line, then date and priority if present. One more empty line
// separates the numbered lines and the free text, which share a block, and another one precedes
// the files. So line three alone gives "", "", "3: tercera", and no content at all gives just one
// empty line.
TEST(LineasCuerpo, Table) {
    const Variant fecha(QStringLiteral("15/03/2024"));
    const CasoCuerpo casos[] = {
        {"solo la línea tres", contenido(kNulo, {}, {{3, "tercera"}}), {"", "", "3: tercera"}},
        {"nada", contenido(kNulo, {}, {}), {""}},
        {"fecha y prioridad", contenido(fecha, "Alta", {{1, "uno"}}), {"", "Fecha: 15/03/2024", "Prioridad: Alta", "", "1: uno"}},
        {"solo prioridad", contenido(kNulo, "Baja", {}), {"", "Prioridad: Baja"}},
        {"las cinco líneas en orden", contenido(kNulo, {}, {{5, "e"}, {1, "a"}, {4, "d"}, {2, "b"}, {3, "c"}}), {"", "", "1: a", "2: b", "3: c", "4: d", "5: e"}},
        {"texto libre de varias líneas", contenido(kNulo, {}, {}, Variant(QStringLiteral("uno\r\ndos"))), {"", "", "Texto: ", "uno", "dos"}},
        {"dos archivos tras el texto",
         contenido(kNulo, "Media", {{2, "dos"}}, Variant(QStringLiteral("libre")),
                   {{"/tmp/a/informe.pdf", "El informe"}, {"/tmp/b/datos.csv", "Datos"}}),
         {"", "Prioridad: Media", "", "2: dos", "Texto: ", "libre", "", "Archivo: informe.pdf", "El informe",
          "Archivo: datos.csv", "Datos"}},
        {"archivo sin texto ni líneas", contenido(kNulo, {}, {}, kNulo, {{"/x/y/z.txt", ""}}), {"", "", "Archivo: z.txt", ""}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(notes::lineasCuerpo(c.contenido), c.lineas);
        // The body is the same list joined with CR LF and without a trailing break, so the
        // one-line list of the empty row becomes an empty string.
        EXPECT_EQ(notes::cuerpoCorreo(c.contenido), c.lineas.join("\r\n"));
    }
}

// ---- file buttons

TEST(BotonesArchivo, Table) {
    using notes::BotonesArchivo;
    using notes::EstadoArchivos;
    // The flags are filled by position, so the rows depend on the field order of BotonesArchivo.
    // Editing turns on exactly the two buttons that browsing turns off, and a closed list has
    // none.
    const std::pair<EstadoArchivos, BotonesArchivo> casos[] = {
        {EstadoArchivos::Cerrado, {false, false, false, false, false}},
        {EstadoArchivos::Consulta, {true, true, true, false, false}},
        {EstadoArchivos::Edicion, {false, false, false, true, true}},
    };
    for (const auto& [estado, esperado] : casos) {
        SCOPED_TRACE(int(estado));
        const BotonesArchivo b = notes::botonesArchivo(estado);
        EXPECT_EQ(b.ins, esperado.ins);
        EXPECT_EQ(b.del, esperado.del);
        EXPECT_EQ(b.edt, esperado.edt);
        EXPECT_EQ(b.pos, esperado.pos);
        EXPECT_EQ(b.can, esperado.can);
    }
}

// ---- the message's refusals

struct CasoMensaje {
    const char* nombre;
    QString remitente, destinatario;
    QStringList adjuntos;
    const char* tipo;   // nullptr: composed
    QString enElTexto;  // part of the error's text
};

TEST(ComponerMensaje, Errors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bueno = dir.filePath("bueno.txt");
    {
        // The inner block closes the file before a message is composed, so its content has been
        // flushed to disk by then.
        QFile f(bueno);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("contenido");
    }
    const QString falta = dir.filePath("no-existe.pdf");
    const QString carpeta = dir.path();  // a folder cannot be read as a file
    // A readable attachment before a missing one must not hide the error. For file errors the text
    // has to name the path; the line break row looks for the general wording instead of the
    // address.
    const CasoMensaje casos[] = {
        {"correcto con adjunto", "ana@orvane.test", "beto@orvane.test", {bueno}, nullptr, {}},
        {"adjunto que no existe", "ana@orvane.test", "beto@orvane.test", {bueno, falta}, "EFOpenError", falta},
        {"adjunto ilegible", "ana@orvane.test", "beto@orvane.test", {carpeta}, "EFOpenError", carpeta},
        {"remitente con ángulos", "ana<x>@orvane.test", "beto@orvane.test", {}, "ESMTPError", "ana<x>@orvane.test"},
        {"destinatario con coma", "ana@orvane.test", "beto@orvane.test,otro@x", {}, "ESMTPError", "otro@x"},
        {"destinatario con salto de línea", "ana@orvane.test", "beto@orvane.test\r\nBcc: x@y", {}, "ESMTPError", "Dirección de correo no válida"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        notes::MensajeCorreo m;
        m.asunto = QStringLiteral("Tema");
        m.remitente = c.remitente;
        m.destinatario = c.destinatario;
        m.cuerpo = QStringList{"", "1: uno"};
        m.adjuntos = c.adjuntos;
        if (!c.tipo) {
            EXPECT_NO_THROW(notes::componerMensaje(m, "LIMITE"));
            continue;
        }
        try {
            notes::componerMensaje(m, "LIMITE");
            // Reached only when nothing was thrown. Only rtl::Exception is caught below, so an
            // exception of another kind escapes and GoogleTest reports it as a failure.
            ADD_FAILURE() << "no error";
        } catch (const rtl::Exception& e) {
            // The catch takes the common base class, so the class name is what tells a file error
            // from an address error.
            EXPECT_STREQ(e.className(), c.tipo);
            EXPECT_TRUE(e.message().contains(c.enElTexto)) << e.message().toStdString();
        }
    }
}

// ---- mail details: employee check and computed name

const std::vector<notes::EmpleadoContrato> kEmpleados = {
    {Variant(std::int16_t(1)), Variant(100.0), "  Ana ", " Ruiz  ", Variant(QStringLiteral("I"))},
    {Variant(std::int16_t(2)), Variant(100.0), "Ana", "Ruiz", Variant(QStringLiteral("A"))},
    {Variant(std::int16_t(3)), Variant(200.0), "Beto", "Paz", Variant(QStringLiteral("I"))},
    {Variant(std::int16_t(4)), Variant(300.5), "Carla", "Gil", kNulo},
    {Variant(std::int16_t(5)), kNulo, "Nadie", "Nada", Variant(QStringLiteral("A"))},
};

// One employee code is put to two functions with different rules, so each row holds an expected
// result for both. The company and nombreValidar must be set or left out together, since the test
// reads the name whenever there is a company.
struct CasoDetalle {
    const char* nombre;
    double codEmpl;
    std::optional<std::int16_t> empresa;   // validation: the company set, nullopt nothing
    std::optional<QString> nombreValidar;  // validation: the name set
    std::optional<QString> nombreMostrar;  // computed name of a shown row
};

// Code 100 has an inactive contract in company 1 and an active one in company 2: validation skips
// the first and gives 2. Code 200 is only inactive and 300.5 has a null indicator, so neither
// validates, yet both still show a name. 300.0 must not find 300.5, so codes are not rounded
// before comparing.
TEST(DetalleCorreo, ValidationAndComputedName) {
    const CasoDetalle casos[] = {
        {"activo tras un contrato inactivo", 100.0, 2, QStringLiteral("Ruiz Ana"), QStringLiteral("Ruiz Ana")},
        {"solo inactivo: nada al validar, nombre al mostrar", 200.0, std::nullopt, std::nullopt, QStringLiteral("Paz Beto")},
        {"sin indicador de actividad", 300.5, std::nullopt, std::nullopt, QStringLiteral("Gil Carla")},
        {"no existe", 999.0, std::nullopt, std::nullopt, std::nullopt},
        {"número parecido no es el mismo", 300.0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto v = notes::validarDetalleCorreo(kEmpleados, c.codEmpl);
        ASSERT_EQ(v.has_value(), c.empresa.has_value());
        if (v) {
            EXPECT_EQ(v->codEmpr.toInt(), *c.empresa);
            EXPECT_EQ(v->nombre, *c.nombreValidar);
        }
        // Both rows of code 100 would give "Ruiz Ana", so this loop cannot tell which one was
        // used; the check after it passes the first row by itself.
        EXPECT_EQ(notes::nombreDetalleCorreo(kEmpleados, c.codEmpl), c.nombreMostrar);
    }
    // The first row of the employee gives the shown name, trimmed parts joined by one blank.
    EXPECT_EQ(notes::nombreDetalleCorreo({kEmpleados[0]}, 100.0), QStringLiteral("Ruiz Ana"));
    EXPECT_FALSE(notes::validarDetalleCorreo({}, 100.0).has_value());
}

}  // namespace
