#pragma once
// Fixed catalogues of the demo data: municipalities, third parties, concepts,
// prototypes, positions and the Spanish names the employees are drawn from.
#include <QString>

#include <vector>

namespace zor::demo::catalog {

constexpr int kColombia = 169;
// Minimum monthly wage of the demo year (pesos).
constexpr double kMinimumWage = 1300000.0;
// The creditor whose deductions are split, and the one that receives 5 %.
constexpr double kSplitCreditor = 860512377.0;
constexpr double kSplitReceiver = 899304128.0;

struct Municipality {
    const char* dpto;
    const char* mpio;
    int loca;
    const char* name;
    const char* dptoName;
};
const std::vector<Municipality>& municipalities();

// Kind of third party: which deductions it receives.
enum class Role { Pension,
                  Health,
                  Union,
                  Federation,
                  Bank,
                  Cooperative,
                  EmployeeFund,
                  Housing,
                  Tax,
                  Court,
                  Beneficiary,
                  Treasury };

struct ThirdParty {
    double nit;
    const char* tip;  // "N" legal entity, "C" person
    const char* nom;
    const char* ape;
    const char* cla;
    Role role;
    const char* dpto;
    const char* mpio;
};
// Every third party but the company's own treasury (added per company).
const std::vector<ThirdParty>& thirdParties();

struct Concept {
    int code;
    const char* name;
    char nature;
    double thirdParty;
};
const std::vector<Concept>& concepts();

struct Prototype {
    int code;
    const char* name;
    std::vector<int> concepts;
};
const std::vector<Prototype>& prototypes();

struct Position {
    const char* code;
    const char* name;
    const char* care;
    const char* careName;
    double salary;
    int weight;
    char roll;
};
const std::vector<Position>& positions();

struct CostCentre {
    int code;
    const char* name;
    int unit;
};
const std::vector<CostCentre>& costCentres();
struct Unit {
    int code;
    const char* name;
};
const std::vector<Unit>& units();  // unit 9 holds every cost centre

struct Head {
    int code;
    const char* name;
    char tip;
};
const std::vector<Head>& heads();

const std::vector<QString>& maleNames();
const std::vector<QString>& femaleNames();
const std::vector<QString>& surnames();

}  // namespace zor::demo::catalog
