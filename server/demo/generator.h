#pragma once
// The demo data of the suite: companies, users, third parties, employees,
// contracts, catalogues and one year of payroll movements and accumulations.
#include "rowsink.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace zor::demo {

struct DemoOptions {
    std::uint64_t seed = 1;
    // 1 = the demo (3 companies, about 150 employees each); n = n times the
    // employees of each company.
    int size = 1;
    // Year of the movements.
    int year = 2024;
    // Demo password of every user; hashed, never stored or shown in the clear.
    QString password;
    // Address of the translation service stored in GN_WEBSE (TIP_SERV "EML").
    QString translationUrl = QStringLiteral("http://127.0.0.1:8095/wsvortel");
    // Cost of the password hash: false = libsodium's interactive limits,
    // true = its minimum limits (tests only).
    bool fastHash = false;
    // Folder of the demo's stand-in program (zorprograma) that every catalogue
    // program starts; empty: the folder of the running program.
    QString programDir;
};

// One suggested signatory of a company (an employee with a current head
// assignment, or with only the position of the contract).
struct DemoSignatory {
    int company = 0;
    double employee = 0;
    QString name;
    bool headAssignment = false;
};

struct DemoSummary {
    std::map<QString, long long> rows;  // table -> rows written
    std::vector<DemoSignatory> signatories;
    bool programCatalogue = false;  // SV_PROGR rows were written
};

// Check digit of a Colombian tax id (NIT), modulo 11 with the official weights.
int nitCheckDigit(std::int64_t nit);

// Writes all demo rows into the sink. Raises rtl::Exception on bad options
// ("El tamaño debe estar entre 1 y 1000") or sink failures.
DemoSummary generateDemo(RowSink& sink, const DemoOptions& options);

// Report logo of a company: a small PNG drawn with Qt (needs a
// QGuiApplication).
QByteArray companyLogoPng(const QString& initials, const QString& name, std::uint32_t rgb);

}  // namespace zor::demo
