/*
 * Holds the constant tables that the demo generator copies into each company or draws employees
 * from. Each accessor builds its vector once, on the first call, and hands out a reference that
 * stays valid for the rest of the program. The tables refer to one another by plain codes:
 * prototypes list concept codes, cost centres name a unit, and some concepts name a creditor by
 * its number. Nothing checks these links, so a code must be changed in every table that uses it.
 * The generator also relies on the order of some rows and on certain codes, which it repeats as
 * literals.
 */
#include "catalog.h"

namespace zor::demo::catalog {

// Codes are text because the leading zero counts: "05" is not "5". A row with loca 0 stands for
// the municipality itself; the rows with loca 1 to 3 are parts of the first one.
const std::vector<Municipality>& municipalities() {
    // The generator finds a department's town by the first row with that dpto and loca 0, and
    // falls back to index 0 when there is none. A company's dependencies store indexes into this
    // vector, so it has to stay unchanged while a run is going on.
    static const std::vector<Municipality> v = {
        {"11", "001", 0, "BOGOTÁ, D.C.", "BOGOTÁ, D.C."},
        {"11", "001", 1, "USAQUÉN", "BOGOTÁ, D.C."},
        {"11", "001", 2, "CHAPINERO", "BOGOTÁ, D.C."},
        {"11", "001", 3, "SANTA FE", "BOGOTÁ, D.C."},
        {"05", "001", 0, "MEDELLÍN", "ANTIOQUIA"},
        {"76", "001", 0, "CALI", "VALLE DEL CAUCA"},
        {"08", "001", 0, "BARRANQUILLA", "ATLÁNTICO"},
        {"13", "001", 0, "CARTAGENA DE INDIAS", "BOLÍVAR"},
        {"68", "001", 0, "BUCARAMANGA", "SANTANDER"},
        {"54", "001", 0, "SAN JOSÉ DE CÚCUTA", "NORTE DE SANTANDER"},
        {"66", "001", 0, "PEREIRA", "RISARALDA"},
        {"17", "001", 0, "MANIZALES", "CALDAS"},
        {"15", "001", 0, "TUNJA", "BOYACÁ"},
        {"50", "001", 0, "VILLAVICENCIO", "META"},
        {"47", "001", 0, "SANTA MARTA", "MAGDALENA"},
        {"23", "001", 0, "MONTERÍA", "CÓRDOBA"},
        {"20", "001", 0, "VALLEDUPAR", "CESAR"},
        {"52", "001", 0, "PASTO", "NARIÑO"},
        {"73", "001", 0, "IBAGUÉ", "TOLIMA"},
    };
    return v;
}

// The order within a role matters. The generator collects the numbers of one role in table order
// and then uses the first and second bank and the second court by index, so swapping the two bank
// rows would swap the creditors of the generated loans.
const std::vector<ThirdParty>& thirdParties() {
    // For "N" rows nom is the short name and ape the full one; for "C" rows they hold given names
    // and surnames. No row has Role::Treasury, because that party is each company itself and is
    // written by the generator.
    static const std::vector<ThirdParty> v = {
        // Pension funds (AFP).
        {800229731, "N", "PENSIONES HORIZONTE", "PENSIONES HORIZONTE", "AFP", Role::Pension, "11", "001"},
        {800224803, "N", "PENSIONES CORDILLERA", "PENSIONES CORDILLERA", "AFP", Role::Pension, "11", "001"},
        {800138185, "N", "PENSIONES AMANECER", "PENSIONES AMANECER", "AFP", Role::Pension, "05", "001"},
        {800253057, "N", "PENSIONES BAHÍA", "PENSIONES BAHÍA", "AFP", Role::Pension, "11", "001"},
        {900336001, "N", "PENSIONES NACIONAL", "ADMINISTRADORA PENSIONES NACIONAL", "AFP", Role::Pension, "11", "001"},
        // Health funds (EPS).
        {830003564, "N", "EPS VIDA PLENA", "EPS VIDA PLENA", "EPS", Role::Health, "11", "001"},
        {800251440, "N", "EPS BIENESTAR", "EPS BIENESTAR", "EPS", Role::Health, "11", "001"},
        {805001157, "N", "EPS SALUD DEL PACÍFICO", "EPS SALUD DEL PACÍFICO", "EPS", Role::Health, "76", "001"},
        {900156264, "N", "EPS COMUNITARIA", "NUEVA EPS COMUNITARIA", "EPS", Role::Health, "11", "001"},
        {800088702, "N", "EPS ANDINA", "EPS ANDINA DE SALUD", "EPS", Role::Health, "05", "001"},
        {860066942, "N", "EPS COMPENSAR SALUD", "EPS CAJA COMPENSAR SALUD", "EPS", Role::Health, "11", "001"},
        // Creditors.
        {860512377, "N", "SINTRAKOVE", "SINDICATO DE TRABAJADORES SINTRAKOVE", "ACR", Role::Union, "11", "001"},
        {899304128, "N", "FEDERACIÓN SINTRAKOVE", "FEDERACIÓN NACIONAL SINTRAKOVE", "ACR", Role::Federation, "11", "001"},
        {860034313, "N", "BANCO DE LA SABANA", "BANCO DE LA SABANA S.A.", "ACR", Role::Bank, "11", "001"},
        {860007738, "N", "BANCO COMERCIAL DEL VALLE", "BANCO COMERCIAL DEL VALLE S.A.", "ACR", Role::Bank, "76", "001"},
        {890203088, "N", "COOSERVIR", "COOPERATIVA MULTIACTIVA COOSERVIR", "ACR", Role::Cooperative, "68", "001"},
        {830084433, "N", "FEMPRO", "FONDO DE EMPLEADOS FEMPRO", "ACR", Role::EmployeeFund, "11", "001"},
        // Housing fund, tax authority.
        {899999284, "N", "FONDO NACIONAL DE VIVIENDA", "FONDO NACIONAL DE VIVIENDA Y AHORRO", "FNA", Role::Housing, "11", "001"},
        {800197268, "N", "DIRECCIÓN DE IMPUESTOS", "DIRECCIÓN DE IMPUESTOS NACIONALES", "DIA", Role::Tax, "11", "001"},
        // Courts (garnishments).
        {800165862, "N", "JUZGADO 3 CIVIL MUNICIPAL", "JUZGADO 3 CIVIL MUNICIPAL DE BOGOTÁ", "JUZ", Role::Court, "11", "001"},
        {800165863, "N", "JUZGADO 12 DE FAMILIA", "JUZGADO 12 DE FAMILIA DE MEDELLÍN", "JUZ", Role::Court, "05", "001"},
        {800165864, "N", "JUZGADO 5 LABORAL", "JUZGADO 5 LABORAL DEL CIRCUITO DE CALI", "JUZ", Role::Court, "76", "001"},
        {800165865, "N", "JUZGADO 2 DE FAMILIA", "JUZGADO 2 DE FAMILIA DE BARRANQUILLA", "JUZ", Role::Court, "08", "001"},
        // Persons receiving alimony garnishments.
        {52345678, "C", "MARÍA FERNANDA", "RODRÍGUEZ PEÑA", "BEN", Role::Beneficiary, "11", "001"},
        {1020456789, "C", "LAURA VALENTINA", "GÓMEZ CASTRO", "BEN", Role::Beneficiary, "05", "001"},
        {39876543, "C", "ANA LUCÍA", "MARTÍNEZ OSPINA", "BEN", Role::Beneficiary, "08", "001"},
    };
    return v;
}

// Nature 'D' marks what is paid to the employee and 'C' what is deducted. A thirdParty of 0 means
// the concept has no creditor of its own; the generator then stores NULL in the concept's row and
// takes the creditor from each movement.
const std::vector<Concept>& concepts() {
    // Some codes must stay consecutive. Social security uses a base code plus 0 to 3, for example
    // 4500 health, 4501 pension, 4502 solidarity and 4503 subsistence, with the same layout from
    // 2500 and 3500. The generator also reaches 700 to 702 by adding a random 0 to 2 to 700.
    static const std::vector<Concept> v = {
        {1, "SUELDO BÁSICO", 'D', 0},
        {2, "AUXILIO DE TRANSPORTE", 'D', 0},
        {50, "PRIMA DE SERVICIOS", 'D', 0},
        {60, "VACACIONES DISFRUTADAS", 'D', 0},
        {90, "RETROACTIVO INCREMENTO SALARIAL", 'D', 0},
        {600, "LIBRANZA BANCARIA", 'C', 0},
        {601, "LIBRANZA COOPERATIVA", 'C', 890203088},
        {602, "CRÉDITO SINDICAL", 'C', kSplitCreditor},
        {603, "CRÉDITO FONDO DE EMPLEADOS", 'C', 830084433},
        {700, "REINTEGRO MAYOR VALOR PAGADO", 'C', 0},
        {701, "REINTEGRO INCAPACIDAD NO RECONOCIDA", 'C', 0},
        {702, "REINTEGRO DÍAS NO LABORADOS", 'C', 0},
        {710, "EMBARGO JUDICIAL CIVIL", 'C', 0},
        {711, "EMBARGO POR ALIMENTOS", 'C', 0},
        {720, "RETENCIÓN EN LA FUENTE", 'C', 800197268},
        {730, "AHORRO FOMENTO A LA CONSTRUCCIÓN AFC", 'C', 0},
        {740, "APORTE VOLUNTARIO PENSIÓN", 'C', 0},
        {750, "CUOTA SINDICAL", 'C', kSplitCreditor},
        {751, "APORTE FONDO DE EMPLEADOS", 'C', 830084433},
        {752, "APORTE COOPERATIVA", 'C', 890203088},
        {760, "AHORRO VOLUNTARIO SINDICATO", 'C', kSplitCreditor},
        {761, "AHORRO VOLUNTARIO FONDO DE EMPLEADOS", 'C', 830084433},
        {770, "APORTE VOLUNTARIO FONDO OBLIGATORIO", 'C', 0},
        {2500, "APORTE SALUD VACACIONES", 'C', 0},
        {2501, "APORTE PENSIÓN VACACIONES", 'C', 0},
        {2502, "FONDO SOLIDARIDAD PENSIONAL VACACIONES", 'C', 0},
        {2503, "FONDO SUBSISTENCIA VACACIONES", 'C', 0},
        {3500, "APORTE SALUD RETROACTIVO", 'C', 0},
        {3501, "APORTE PENSIÓN RETROACTIVO", 'C', 0},
        {3502, "FONDO SOLIDARIDAD PENSIONAL RETROACTIVO", 'C', 0},
        {3503, "FONDO SUBSISTENCIA RETROACTIVO", 'C', 0},
        {4500, "APORTE SALUD EMPLEADO", 'C', 0},
        {4501, "APORTE PENSIÓN EMPLEADO", 'C', 0},
        {4502, "FONDO DE SOLIDARIDAD PENSIONAL", 'C', 0},
        {4503, "FONDO DE SUBSISTENCIA PENSIONAL", 'C', 0},
    };
    return v;
}

// A prototype is a named group of concept codes. Every concept above belongs to at least one
// group, and 600 to 603 belong to two, 146 and 153, so adding up all the groups would count loans
// twice.
const std::vector<Prototype>& prototypes() {
    // A new concept shows up under a prototype only if its code is added here as well; the
    // generator writes one row for each pair of prototype and concept.
    static const std::vector<Prototype> v = {
        {1, "DEVENGOS", {1, 2, 50, 60, 90}},
        {146, "LIBRANZAS", {600, 601, 602, 603}},
        {147, "REINTEGROS", {700, 701, 702}},
        {148, "EMBARGOS", {710, 711}},
        {149, "RETENCIÓN EN LA FUENTE", {720}},
        {150, "FOMENTO A LA CONSTRUCCIÓN", {730}},
        {151, "APORTES VOLUNTARIOS EN PENSIÓN", {740}},
        {152, "SEGURIDAD SOCIAL", {2500, 2501, 2502, 2503, 3500, 3501, 3502, 3503, 4500, 4501, 4502, 4503}},
        {153, "DETALLE LIBRANZAS", {600, 601, 602, 603}},
        {154, "DETALLE APORTES", {750, 751, 752}},
        {155, "DETALLE APORTES VOLUNTARIOS", {760, 761}},
        {304, "APORTES VOLUNTARIOS FONDO OBLIGATORIO", {770}},
    };
    return v;
}

// The row index has a meaning: the generator gives index 0 to the first employee, 1 to the second
// and 2 to the next three, and puts indexes 8 and 9 in another area. New positions therefore
// cannot be inserted freely at the front or in the middle.
const std::vector<Position>& positions() {
    // The weights add up to 100, so each reads as a percentage, and the two 0 entries keep the top
    // posts out of the draw. Salaries are later varied by up to ten percent either way, which
    // leaves the groups apart: 6400000 falls to 5760000 at the lowest, still above the 5200000
    // limit for the extra pension deductions, while 4700000 rises to 5170000 at the highest and
    // stays below it.
    static const std::vector<Position> v = {
        {"DIR001", "DIRECTOR GENERAL", "DG0039", "DIRECTOR GENERAL CÓDIGO 039 GRADO 21", 15800000, 0, 'N'},
        {"SUB002", "SUBDIRECTOR", "SD0084", "SUBDIRECTOR CÓDIGO 084 GRADO 18", 11200000, 0, 'N'},
        {"JOF003", "JEFE DE OFICINA", "JO0137", "JEFE DE OFICINA CÓDIGO 137 GRADO 16", 8900000, 2, 'N'},
        {"PES004", "PROFESIONAL ESPECIALIZADO", "PE0222", "PROFESIONAL ESPECIALIZADO CÓDIGO 222 GRADO 13", 6400000, 10, 'N'},
        {"PUN005", "PROFESIONAL UNIVERSITARIO", "PU0219", "PROFESIONAL UNIVERSITARIO CÓDIGO 219 GRADO 09", 4700000, 18, 'N'},
        {"TEC006", "TÉCNICO ADMINISTRATIVO", "TA0367", "TÉCNICO ADMINISTRATIVO CÓDIGO 367 GRADO 12", 2900000, 18, 'N'},
        {"SEC007", "SECRETARIO EJECUTIVO", "SE0425", "SECRETARIO EJECUTIVO CÓDIGO 425 GRADO 10", 2300000, 10, 'N'},
        {"AUX008", "AUXILIAR ADMINISTRATIVO", "AA0407", "AUXILIAR ADMINISTRATIVO CÓDIGO 407 GRADO 08", 1900000, 24, 'N'},
        {"CON009", "CONDUCTOR MECÁNICO", "CM0482", "CONDUCTOR MECÁNICO CÓDIGO 482 GRADO 06", 1700000, 8, 'S'},
        {"OPE010", "OPERARIO", "OP0487", "OPERARIO CÓDIGO 487 GRADO 04", 1300000, 10, 'S'},
    };
    return v;
}

// The thousands digit of a code repeats its unit: 2103 / 1000 gives 2. The generator derives the
// upper levels of a contract by such divisions, so a code that broke the pattern would land under
// another unit there. It also uses 1101 and 2101 as literals.
const std::vector<CostCentre>& costCentres() {
    static const std::vector<CostCentre> v = {
        {1101, "DESPACHO DE LA DIRECCIÓN", 1},
        {1102, "OFICINA ASESORA JURÍDICA", 1},
        {1103, "OFICINA DE CONTROL INTERNO", 1},
        {2101, "GESTIÓN DEL TALENTO HUMANO", 2},
        {2102, "NÓMINA Y PRESTACIONES", 2},
        {2103, "GESTIÓN FINANCIERA", 2},
        {2104, "TECNOLOGÍAS DE LA INFORMACIÓN", 2},
        {3101, "OPERACIONES ZONA NORTE", 3},
        {3102, "OPERACIONES ZONA SUR", 3},
        {3103, "OPERACIONES REGIONALES", 3},
    };
    return v;
}

// No cost centre names unit 9. The generator treats that code specially and lists all cost centres
// under it, besides listing each one under its own unit.
const std::vector<Unit>& units() {
    static const std::vector<Unit> v = {
        {1, "DIRECCIÓN Y ASESORÍA"},
        {2, "APOYO ADMINISTRATIVO"},
        {3, "MISIONAL Y OPERATIVA"},
        {9, "TODA LA ENTIDAD"},
    };
    return v;
}

// The generator's head assignments refer to these codes 1 to 7 by number. Code 7 is the one entry
// with tip 'C', and it serves as the example of an assignment that is not a dependency head.
const std::vector<Head>& heads() {
    static const std::vector<Head> v = {
        {1, "DIRECCIÓN GENERAL", 'D'},
        {2, "SUBDIRECCIÓN DE GESTIÓN DE PERSONAL", 'D'},
        {3, "COORDINACIÓN DE NÓMINA", 'D'},
        {4, "OFICINA ASESORA JURÍDICA", 'D'},
        {5, "SUBDIRECCIÓN ADMINISTRATIVA Y FINANCIERA", 'D'},
        {6, "OFICINA DE CONTROL INTERNO", 'D'},
        {7, "COMITÉ DE CONVIVENCIA LABORAL", 'C'},
    };
    return v;
}

namespace {
// Decodes the literals as UTF-8, so this source has to be saved and compiled as UTF-8 or the
// accented names would come out garbled.
std::vector<QString> list(std::initializer_list<const char*> items) {
    std::vector<QString> v;
    for (const char* s : items) v.push_back(QString::fromUtf8(s));
    return v;
}
}  // namespace

// Names are picked by random index, so adding, removing or moving an entry changes which names a
// given seed produces.
const std::vector<QString>& maleNames() {
    static const std::vector<QString> v = list({"JUAN CARLOS", "LUIS ALBERTO", "CARLOS ANDRÉS", "JOSÉ MIGUEL", "JORGE ENRIQUE", "ANDRÉS FELIPE",
                                                "DIEGO ALEJANDRO", "JUAN PABLO", "OSCAR IVÁN", "HERNÁN DARÍO", "FABIO NELSON", "CAMILO ERNESTO", "SANTIAGO", "MAURICIO",
                                                "JAIRO ANTONIO", "GUSTAVO ADOLFO", "WILSON", "EDGAR MAURICIO", "RICARDO", "ALVARO JOSÉ", "FERNANDO", "JULIÁN DAVID",
                                                "SEBASTIÁN", "NICOLÁS", "MANUEL ANTONIO", "GERMÁN", "HUGO ARMANDO", "CÉSAR AUGUSTO", "RAFAEL", "ALEJANDRO"});
    return v;
}

const std::vector<QString>& femaleNames() {
    static const std::vector<QString> v = list({"MARÍA FERNANDA", "ANA MARÍA", "LUZ MARINA", "SANDRA PATRICIA", "CLAUDIA MARCELA", "DIANA CAROLINA",
                                                "MARTHA LUCÍA", "PAOLA ANDREA", "ÁNGELA MARÍA", "GLORIA INÉS", "LINA MARCELA", "ADRIANA", "BLANCA CECILIA", "NATALIA",
                                                "CATALINA", "JOHANA", "YOLANDA", "LAURA CAMILA", "VALENTINA", "CAROLINA", "MÓNICA", "ISABEL CRISTINA", "LILIANA",
                                                "ESPERANZA", "DANIELA", "ALEJANDRA", "PATRICIA", "OLGA LUCÍA", "ROSA ELENA", "XIMENA"});
    return v;
}

// An employee gets two independent picks from this list, so the same surname can occur twice in
// one name.
const std::vector<QString>& surnames() {
    static const std::vector<QString> v = list({"RODRÍGUEZ", "GÓMEZ", "GONZÁLEZ", "MARTÍNEZ", "GARCÍA", "LÓPEZ", "HERNÁNDEZ", "SÁNCHEZ",
                                                "RAMÍREZ", "PÉREZ", "DÍAZ", "MUÑOZ", "ROJAS", "MORENO", "JIMÉNEZ", "VARGAS", "CASTRO", "ORTIZ", "RUIZ", "SUÁREZ",
                                                "TORRES", "QUINTERO", "ARIAS", "OSPINA", "CARDONA", "RESTREPO", "GIRALDO", "MEJÍA", "SALAZAR", "VALENCIA",
                                                "CASTAÑO", "BOTERO", "ZAPATA", "PATIÑO", "MONTOYA", "HERRERA", "CÁRDENAS", "PARRA", "ROMERO", "NIÑO",
                                                "BARRERA", "BELTRÁN", "CORTÉS", "DUQUE", "ESCOBAR", "FRANCO", "GUERRERO", "LONDOÑO", "MEDINA", "PEÑA"});
    return v;
}

}  // namespace zor::demo::catalog
