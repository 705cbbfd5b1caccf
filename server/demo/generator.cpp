/*
 * Fills a RowSink with a complete demo payroll: three companies, their users, catalogues,
 * employees, contracts and one year of movements. generateDemo checks the options and runs a
 * Generator, which first builds companies and employees in memory and then writes one table after
 * another through a Writer. Random choices come from a seeded Prng; each employee carries a seed
 * of his own, from which his movements are worked out again whenever they are needed instead of
 * being stored. Rows are positional, so the values of a row have to follow the column list given
 * to its Writer.
 */
#include "generator.h"

#include <QCoreApplication>
#include <QDir>

#include "catalog.h"
#include "prng.h"

#include <QBuffer>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sodium.h>

#include <cmath>
#include <set>

namespace zor::demo {

namespace cat = catalog;
using rtl::Variant;

// Weighs the digits from right to left and takes the sum modulo 11. For 800197268 the sum is
// 24+42+26+119+171+23+0+0+328 = 733, the remainder is 7 and the check digit 11-7 = 4.
int nitCheckDigit(std::int64_t nit) {
    static const int weights[] = {3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67, 71};
    int sum = 0;
    // The bound of 15 matches the weights table, so digits beyond the fifteenth are ignored. Zero
    // or a negative number skips the loop and yields 0.
    for (int i = 0; nit > 0 && i < 15; ++i, nit /= 10) sum += int(nit % 10) * weights[i];
    const int r = sum % 11;
    // Remainders 0 and 1 are returned as they are, since 11-0 and 11-1 would not fit in one digit.
    return r > 1 ? 11 - r : r;
}

// Draws a 240 by 80 picture: a coloured block 72 pixels wide on the left with the initials, a
// lighter strip along the bottom of the rest, and the name above that strip. The result is PNG
// bytes ready for a binary column.
QByteArray companyLogoPng(const QString& initials, const QString& name, std::uint32_t rgb) {
    QImage img(240, 80, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved below.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QColor c(QRgb(rgb | 0xff000000u));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRect(0, 0, 72, 80);
        p.setBrush(c.lighter(160));
        p.drawRect(72, 64, 168, 16);
        // Drawing text needs the font system of a QGuiApplication. Under a plain QCoreApplication,
        // or with none, the text is left out and the logo consists of the coloured areas alone.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QFont f(QStringLiteral("Liberation Sans"));
            f.setPixelSize(26);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            // Only three letters fit the block, so "CORCA" is drawn as "COR".
            p.drawText(QRect(0, 0, 72, 80), Qt::AlignCenter, initials.left(3));
            f.setPixelSize(11);
            f.setBold(false);
            p.setFont(f);
            p.setPen(c.darker(150));
            p.drawText(QRect(80, 6, 156, 56), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
        }
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

namespace {

// Year of the far end date given to head assignments that are still open. It lies beyond 2090, the
// last demo year that generateDemo accepts.
constexpr int kDocLimitYear = 2099;

// These helpers fix the type a value has in its row. v16 narrows to 16 bits, so it suits only
// codes up to 32767; cost centres, dependencies and running numbers go through v32.
Variant v16(int v) { return Variant(std::int16_t(v)); }
Variant v32(int v) { return Variant(std::int32_t(v)); }
Variant vd(double v) { return Variant(v); }
Variant vs(const QString& s) { return Variant(s); }
Variant vs(const char* s) { return Variant(QString::fromUtf8(s)); }
Variant vdate(const QDate& d) { return Variant::dateTime(rtl::toTDateTime(QDateTime(d, QTime(0, 0)))); }
Variant vnull() { return Variant::null(); }
// Turns the in-memory convention "0 means none" into NULL, for third parties that a concept or
// movement does not have.
Variant vopt(double v) { return v != 0 ? Variant(v) : Variant::null(); }

// Rounds half to even to whole pesos.
double pesos(double v) { return std::nearbyint(v); }
// Social-security contributions are rounded up to the next hundred.
double upToHundred(double v) { return std::ceil(v / 100.0 - 1e-9) * 100.0; }
// Rounds to the nearest thousand, ties to the even one: 4712600 becomes 4713000, and 2500 becomes
// 2000.
double toThousand(double v) { return std::nearbyint(v / 1000.0) * 1000.0; }

// The first dependency is the main office: it is named so in NM_RARDP, houses the first five
// employees and supplies the home town of all employees. The second number of each pair is an
// index into cat::municipalities(), not a code.
struct Company {
    int code;
    QString initials;
    QString name;
    double nit;
    int brfl;
    int lang;
    std::uint32_t colour;
    QString address;
    QString phone;
    std::vector<std::pair<int, int>> dependencies;  // RMT_NIVE, municipality index
};

// Both months are inclusive. Exactly one of amount and rate is meant to be non-zero; movementsOf
// looks at rate first and uses amount only when rate is 0.
struct Deduction {
    int conc;
    double thirdParty;
    double amount;  // fixed amount, or 0 when a rate applies
    double rate;    // of the salary
    int fromMonth;
    int toMonth;
};

// position is an index into cat::positions(), while ccos and rmtNive are codes. Identity numbers
// are kept as double, which holds whole numbers of this size exactly.
struct Employee {
    double code;
    QString nom, ape;
    char sex;
    QDate birth;
    QString contract;
    QString oldContract;  // earlier, finished contract or empty
    std::size_t position;
    int ccos;
    int rmtNive;
    double salary;
    QDate hired;
    QDate retired;  // invalid while in service
    char state;     // 'A', 'I', 'P'
    double afp, eps;
    bool unionMember;
    int vacationMonth;
    std::vector<Deduction> deductions;
    std::uint64_t seed;
};

// One payroll line. cont and ipro are the codes written to NM_NCCON and NM_NCIPR, so a new value
// here needs a row there. A thirdParty of 0 is stored as NULL.
struct Movement {
    QDate date;
    char nature;
    int cont, ipro;
    int conc;
    double thirdParty;
    QString document;
    bool retro;
    double amount;
};

// treasury is the company's own tax number; repayments owed to the employer name it as their third
// party.
struct CompanyData {
    Company company;
    std::vector<Employee> employees;
    double treasury;
};

// Ties one table to a scope: construction begins it, finish() ends it, and leaving the scope
// without finish(), as when an exception passes through, aborts it. Every block that creates a
// Writer must therefore call finish() as its last step, or its rows are given up.
class Writer {
public:
    Writer(RowSink& sink, DemoSummary& summary, const char* table, QStringList columns)
        : sink_(sink), summary_(summary), table_(QString::fromLatin1(table)) {
        // If this call throws, the object was never fully constructed and the destructor does not
        // run, so abortTable() is not called for a table that did not begin.
        sink_.beginTable(table_, columns);
    }
    ~Writer() {
        if (open_) sink_.abortTable();
    }
    void row(const Row& r) {
        sink_.addRow(r);
        ++rows_;
    }
    // The order matters: when endTable() throws, open_ is still true, so the destructor aborts the
    // table and its rows do not enter the summary.
    void finish() {
        sink_.endTable();
        open_ = false;
        // Adds rather than assigns, so a table written in two passes would report the total of
        // both.
        summary_.rows[table_] += rows_;
    }

private:
    RowSink& sink_;
    DemoSummary& summary_;
    QString table_;
    long long rows_ = 0;
    bool open_ = true;
};

// Everything after buildCompanies() reads companies_ and leaves it unchanged. The sink is held by
// reference and has to outlive the generator, while the options are copied.
class Generator {
public:
    Generator(RowSink& sink, const DemoOptions& o) : sink_(sink), opt_(o), rng_(o.seed) {
        // The audit time is a set day of the demo year instead of the clock, so it does not differ
        // between two runs with the same options.
        audit_ = vdate(QDate(o.year, 1, 2));
        user_ = vs("ZORDEMO");
    }

    // buildCompanies() has to come first because the other steps loop over companies_; with an
    // empty list they would write tables without any company rows.
    DemoSummary run() {
        buildCompanies();
        writeGeneral();
        writeCatalogues();
        writeEmployees();
        writeMovements();
        writeProgramCatalogue();
        return summary_;
    }

private:
    // Audit columns appended to a row.
    void audit(Row& r) const {
        // These three values must stay in the order of the names that withAudit() appends, and
        // audit() must be called after the row's own values are in place.
        r.push_back(user_);
        r.push_back(audit_);
        r.push_back(vs("A"));
    }
    static QStringList withAudit(QStringList c) { return c << QStringLiteral("ACT_USUA") << QStringLiteral("ACT_HORA") << QStringLiteral("ACT_ESTA"); }

    // Creates the three companies and their staff in memory. Codes follow the position in the
    // list, 1 to 3, and writeUsers() refers to them by number, so reordering the seeds would give
    // users access to other companies.
    void buildCompanies() {
        const auto& m = cat::municipalities();
        // Takes the first row of the department that stands for a whole municipality. An unknown
        // department yields index 0, so a typing error in the list below would show up as the
        // first town and not as a failure.
        auto idx = [&](const char* d) {
            for (std::size_t i = 0; i < m.size(); ++i)
                if (qstrcmp(m[i].dpto, d) == 0 && m[i].loca == 0) return int(i);
            return 0;
        };
        // base is the staff count at size 1; it is multiplied by the size option, so 160 becomes
        // 320 at size 2.
        struct Seed {
            const char* ini;
            const char* name;
            double nit;
            int brfl;
            int lang;
            std::uint32_t colour;
            const char* addr;
            const char* tel;
            std::vector<const char*> deps;
            int base;
        };
        const std::vector<Seed> seeds = {
            {"IDGP", "INSTITUTO DISTRITAL DE GESTIÓN PÚBLICA", 899999061, 1, 0, 0x1f4e79, "CARRERA 8 # 10-65, BOGOTÁ", "601 3813000", {"11", "05", "76", "68", "15"}, 160},
            {"ESPO", "EMPRESA DE SERVICIOS PÚBLICOS DEL ORIENTE S.A. E.S.P.", 890201230, 1, 1, 0x2e7d32, "CALLE 35 # 19-41, BUCARAMANGA", "607 6302000", {"68", "54", "15", "50", "11"}, 150},
            {"CORCA", "CORPORACIÓN AUTÓNOMA REGIONAL DEL CARIBE", 802004150, 2, 2, 0xb71c1c, "VÍA 40 # 73-290, BARRANQUILLA", "605 3492482", {"08", "13", "47", "23", "20"}, 140},
        };
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            const Seed& s = seeds[i];
            CompanyData cd;
            cd.company = {int(i) + 1, QString::fromUtf8(s.ini), QString::fromUtf8(s.name), s.nit, s.brfl, s.lang, s.colour, QString::fromUtf8(s.addr), QString::fromUtf8(s.tel), {}};
            // Dependency codes combine company and position: the third dependency of company 2 is
            // 2*100 + 3*10 = 230. Up to nine of them stay within the company's own hundred.
            for (std::size_t d = 0; d < s.deps.size(); ++d) cd.company.dependencies.push_back({(int(i) + 1) * 100 + int(d + 1) * 10, idx(s.deps[d])});
            cd.treasury = s.nit;
            // Each company draws from a generator forked under its own code instead of sharing one
            // stream with the others.
            Prng crng = rng_.fork(i + 1);
            buildEmployees(cd, crng, s.base * opt_.size);
            companies_.push_back(std::move(cd));
        }
    }

    // Keeps the order of the catalogue, which callers rely on when they take banks[0], banks[1] or
    // courts[1].
    std::vector<double> thirdsOf(cat::Role role) const {
        std::vector<double> v;
        for (const auto& t : cat::thirdParties())
            if (t.role == role) v.push_back(t.nit);
        return v;
    }

    // Draws each employee in a set sequence. Every call on r moves the stream on, so adding,
    // dropping or moving a single draw changes all that follows it, including the later employees
    // of the same company.
    void buildEmployees(CompanyData& cd, Prng& r, int count) {
        const auto& pos = cat::positions();
        std::vector<int> weights;
        for (const auto& p : pos) weights.push_back(p.weight);
        const auto afps = thirdsOf(cat::Role::Pension);
        const auto epss = thirdsOf(cat::Role::Health);
        const auto banks = thirdsOf(cat::Role::Bank);
        const auto courts = thirdsOf(cat::Role::Court);
        const auto persons = thirdsOf(cat::Role::Beneficiary);
        const auto& ccs = cat::costCentres();
        // Keeps identity numbers unique within one company only; the set starts empty for the next
        // company, so the same number may turn up there.
        std::set<double> used;
        const int y = opt_.year;
        for (int i = 0; i < count; ++i) {
            Employee e;
            // Stored so that movementsOf() can start a generator of its own, independent of how
            // many draws are made here.
            e.seed = r.next();
            e.sex = r.chance(0.52) ? 'F' : 'M';
            // One flag steers both the number range and the birth year, so that numbers from
            // 1000000000 upwards go with births from 1990 on.
            const bool young = r.chance(0.35);
            double code;
            // Draws again until the number is new. The narrowest range spans 30 million numbers
            // against at most 160000 employees per company, so repeats are rare and the loop ends
            // quickly.
            do {
                if (young) code = double(r.range(1000000000, 1030000000));
                else if (e.sex == 'F')
                    code = double(r.range(20000000, 53999999));
                else
                    code = double(r.range(3000000, 80999999));
            } while (!used.insert(code).second);
            e.code = code;
            const auto& given = e.sex == 'F' ? cat::femaleNames() : cat::maleNames();
            e.nom = r.pick(given);
            e.ape = r.pick(cat::surnames()) + QLatin1Char(' ') + r.pick(cat::surnames());
            // Days stop at 28 so that each combination is a valid date, February included.
            e.birth = young ? QDate(int(r.range(1990, 2003)), int(r.range(1, 12)), int(r.range(1, 28)))
                            : QDate(int(r.range(1962, 1989)), int(r.range(1, 12)), int(r.range(1, 28)));
            // The first employees hold the head positions (the signatories).
            e.position = i == 0 ? 0 : i == 1 ? 1
                                  : i < 5    ? 2
                                             : r.weighted(weights);
            // Keeps the two top posts for the first two employees, whatever the weighted draw
            // returns.
            if (i >= 5 && e.position < 2) e.position = 3;
            // Varies the base salary between 90 and 110 percent: 4700000 ends up between 4230000
            // and 5170000.
            e.salary = toThousand(pos[e.position].salary * (0.9 + 0.2 * r.unit()));
            // The first three employees get the cost centres of their head positions, the others a
            // random one. range() is used with an inclusive upper end, hence the minus 1.
            e.ccos = i == 0 ? 1101 : i == 1 || i == 2 ? 2101
                                                      : ccs[std::size_t(r.range(0, std::int64_t(ccs.size()) - 1))].code;
            const auto& deps = cd.company.dependencies;
            // The five weights pair up with the five dependencies each company seed lists; a
            // company with fewer would need a shorter list, or the index could run past the end.
            e.rmtNive = i < 5 ? deps[0].first : deps[std::size_t(r.weighted({40, 15, 15, 15, 15}))].first;
            // Company code and running number padded to six digits, for example "1-000001".
            e.contract = QStringLiteral("%1-%2").arg(cd.company.code).arg(i + 1, 6, 10, QLatin1Char('0'));
            e.state = 'A';
            // Decides the employee's history: below 0.06 hired during the year, up to 0.12 left
            // during it, up to 0.14 pensioner, otherwise in service throughout. The first eight
            // are set to 1.0 because the head assignments and signatories point at them and need
            // staff who are present all year.
            const double fate = i < 8 ? 1.0 : r.unit();
            if (fate < 0.06) {  // hired during the year
                e.hired = QDate(y, int(r.range(2, 11)), int(r.range(1, 28)));
            } else {
                e.hired = QDate(int(r.range(1995, y - 1)), int(r.range(1, 12)), int(r.range(1, 28)));
                if (fate < 0.12) {  // left during the year
                    e.retired = QDate(y, int(r.range(2, 11)), int(r.range(1, 28)));
                    e.state = 'I';
                } else if (fate < 0.14) {  // pensioner, no payroll movements
                    e.state = 'P';
                    e.retired = QDate(y - 1, 12, 31);
                }
            }
            // The chance is tested first, so its draw is used up whatever the hiring year. Five
            // digits and the final letter, as in "1-00001A", keep the number apart from every
            // current contract.
            if (r.chance(0.1) && e.hired.year() > 1996) e.oldContract = QStringLiteral("%1-%2A").arg(cd.company.code).arg(i + 1, 5, 10, QLatin1Char('0'));
            e.afp = r.pick(afps);
            e.eps = r.pick(epss);
            e.unionMember = r.chance(0.4);
            e.vacationMonth = int(r.range(1, 12));
            // Picks a period within the year. A start in May with a length of 4 gives 5 to 9; a
            // start in October is cut off at 12, so periods late in the year can be shorter than
            // minLen.
            auto span = [&](int minLen) {
                const int from = int(r.range(1, 12));
                const int to = std::min(12, from + int(r.range(minLen, 14)));
                return std::pair<int, int>(from, to);
            };
            // Loans.
            if (r.chance(0.35)) {
                // Chooses the lender: 30 percent split creditor, 20 and 15 percent the two banks,
                // 20 percent cooperative, 15 percent employee fund. The two selections that follow
                // both read k and must keep the same order.
                const std::size_t k = r.weighted({30, 20, 15, 20, 15});
                const double creditor = k == 0 ? cat::kSplitCreditor : k == 1 ? banks[0]
                                                                   : k == 2   ? banks[1]
                                                                   : k == 3   ? 890203088.0
                                                                              : 830084433.0;
                // The code has to agree with the creditor chosen above: 601, 602 and 603 name that
                // same creditor in the catalogue, while 600 serves both banks.
                const int conc = k == 0 ? 602 : k <= 2 ? 600
                                            : k == 3   ? 601
                                                       : 603;
                // Six loans in ten run all year; the others get a partial period, and only they
                // use up the draws made in span().
                const auto [a, b] = r.chance(0.6) ? std::pair<int, int>(1, 12) : span(3);
                // The instalment is 5 to 25 percent of the salary, set once: on 2000000 that is
                // 100000 to 500000 a month.
                e.deductions.push_back({conc, creditor, toThousand(e.salary * (0.05 + 0.2 * r.unit())), 0, a, b});
                if (r.chance(0.15))  // a second loan
                    e.deductions.push_back({600, banks[r.range(0, 1)], toThousand(e.salary * (0.03 + 0.07 * r.unit())), 0, 1, 12});
            }
            // Union dues are a rate, so they follow the pay of each month. The same flag also adds
            // dues on the back pay in April.
            if (e.unionMember) e.deductions.push_back({750, cat::kSplitCreditor, 0, 0.01, 1, 12});
            if (r.chance(0.3)) e.deductions.push_back({751, 830084433.0, 0, 0.02, 1, 12});
            if (r.chance(0.15)) e.deductions.push_back({752, 890203088.0, toThousand(30000 + 50000 * r.unit()), 0, 1, 12});
            // Voluntary savings go to the union for members and to the employee fund for the
            // others, so code and creditor switch together on the same flag.
            if (r.chance(0.15))
                e.deductions.push_back({e.unionMember ? 760 : 761, e.unionMember ? cat::kSplitCreditor : 830084433.0,
                                        toThousand(50000 + 250000 * r.unit()), 0, 1, 12});
            // Seven in ten save with their own pension fund. The rest get a drawn one, which may
            // turn out to be the same.
            if (r.chance(0.1)) e.deductions.push_back({740, r.chance(0.7) ? e.afp : r.pick(afps), toThousand(100000 + 700000 * r.unit()), 0, 1, 12});
            if (r.chance(0.08)) e.deductions.push_back({730, r.chance(0.5) ? 899999284.0 : banks[0], toThousand(200000 + 1300000 * r.unit()), 0, 1, 12});
            if (r.chance(0.06)) e.deductions.push_back({770, e.afp, toThousand(50000 + 350000 * r.unit()), 0, 1, 12});
            if (r.chance(0.03)) {
                // Half of the garnishments are a set amount for a limited period, payable to any
                // of the courts. The other half are alimony at 25 percent of the pay all year,
                // payable to a person or to the second court in the catalogue.
                if (r.chance(0.5)) {
                    const auto [a, b] = span(4);
                    e.deductions.push_back({710, r.pick(courts), toThousand(150000 + 450000 * r.unit()), 0, a, b});
                } else {
                    e.deductions.push_back({711, r.chance(0.5) ? r.pick(persons) : courts[1], 0, 0.25, 1, 12});
                }
            }
            cd.employees.push_back(std::move(e));
        }
    }

    // Movements of one employee for the year, in process order.
    std::vector<Movement> movementsOf(const CompanyData& cd, const Employee& e) const {
        // Works the year out afresh on each call and changes nothing in the object.
        // writeMovements() calls it once for each of its two tables, and both calls have to give
        // the same list for the sums to match the details.
        std::vector<Movement> out;
        if (e.state == 'P') return out;
        // Starting again from the stored seed is what makes repeated calls agree; drawing from
        // rng_ here would give each table different repayments.
        Prng r(e.seed);
        const int y = opt_.year;
        const double minWage = cat::kMinimumWage;
        // The document number is year, month and process as digits, so process 3 in April ends in
        // "0403". All lines of one process in one month share it.
        auto doc = [&](int month, int ipro) { return QString::asprintf("%04d%02d%02d", y, month, ipro); };
        // Adds the contributions on the amount ibc, with base choosing the family of codes: 4500
        // monthly pay, 2500 vacations, 3500 back pay. Health and pension take 4 percent each,
        // rounded up: on 1234567 that is 49382.68, stored as 49400.
        auto addSocial = [&](std::vector<Movement>& v, QDate d, int cont, int ipro, int base, double ibc, bool retro) {
            const QString dc = doc(d.month(), ipro);
            v.push_back({d, 'C', cont, ipro, base, e.eps, dc, retro, upToHundred(ibc * 0.04)});
            v.push_back({d, 'C', cont, ipro, base + 1, e.afp, dc, retro, upToHundred(ibc * 0.04)});
            // The test looks at the contract salary, not at ibc, so someone above 4 * 1300000 =
            // 5200000 pays these two extra parts on a small vacation or back pay amount too.
            if (e.salary >= 4 * minWage) {
                v.push_back({d, 'C', cont, ipro, base + 2, e.afp, dc, retro, upToHundred(ibc * 0.005)});
                v.push_back({d, 'C', cont, ipro, base + 3, e.afp, dc, retro, upToHundred(ibc * 0.005)});
            }
        };
        for (int m = 1; m <= 12; ++m) {
            const QDate first(y, m, 1);
            const QDate last(y, m, first.daysInMonth());
            // Months wholly before hiring or wholly after leaving give no lines. They also make no
            // draws, as the loop moves on before reaching r.
            if (e.hired > last) continue;
            if (e.retired.isValid() && e.retired < first) continue;
            // Pay uses months of 30 days whatever the calendar says, so February counts as a full
            // month.
            int days = 30;
            // The hiring day itself is paid: someone hired on the 20th gets 30 - 20 + 1 = 11 days.
            // The lower bound of 1 covers a hiring on the 31st, which would otherwise give 0.
            if (e.hired >= first) days = std::max(1, 30 - e.hired.day() + 1);
            // The leaving day is paid as well, so leaving on the 12th gives 12 days. A leaving day
            // of 31 counts as 30.
            if (e.retired.isValid() && e.retired <= last) days = std::min(days, std::min(30, e.retired.day()));
            const double basic = pesos(e.salary * days / 30.0);
            const QString dc = doc(m, 1);
            out.push_back({last, 'D', 1, 1, 1, 0, dc, false, basic});
            // Transport aid goes to salaries up to twice the minimum wage, 2600000, in proportion
            // to the days: 15 days give 81000.
            if (e.salary <= 2 * minWage) out.push_back({last, 'D', 1, 1, 2, 0, dc, false, pesos(162000.0 * days / 30.0)});
            addSocial(out, last, 1, 1, 4500, basic, false);
            if (e.salary > 5200000) out.push_back({last, 'C', 1, 1, 720, 800197268.0, dc, false, toThousand((basic - 5000000) * 0.19 * 0.8)});
            for (const Deduction& d : e.deductions) {
                if (m < d.fromMonth || m > d.toMonth) continue;
                // A rate applies to the pay actually earned in the month and is rounded up to a
                // hundred, so 2 percent of 1234567 gives 24700. A set amount is taken in full,
                // even in a month worked only in part.
                const double amount = d.rate > 0 ? upToHundred(basic * d.rate) : d.amount;
                out.push_back({last, 'C', 1, 1, d.conc, d.thirdParty, dc, false, amount});
            }
            // In about two months out of a hundred the employee repays something to the company
            // itself, under one of the codes 700 to 702.
            if (r.chance(0.02)) {
                const int conc = 700 + int(r.range(0, 2));
                out.push_back({last, 'C', 1, 1, conc, cd.treasury, dc, false, toThousand(50000 + 350000 * r.unit())});
            }
            // Vacations: a separate process in the month they are taken.
            if (m == e.vacationMonth && days == 30) {
                // Fifteen days of pay, half the salary. It comes on top of the month's basic pay,
                // which is not reduced, and is skipped altogether when the chosen month is not
                // worked in full.
                const double pay = pesos(e.salary * 15.0 / 30.0);
                out.push_back({last, 'D', 1, 2, 60, 0, doc(m, 2), false, pay});
                addSocial(out, last, 1, 2, 2500, pay, false);
            }
            // April: the salary increase paid back to January.
            if (m == 4 && e.hired < QDate(y, 1, 1)) {
                // Five percent of the salary for each of three months: 2000000 gives 300000. The
                // retro flag set on these lines later becomes "S" in NM_NCMOV and "R" in NM_ACUMU.
                const double retro = pesos(e.salary * 0.05 * 3);
                out.push_back({last, 'D', 1, 3, 90, 0, doc(m, 3), true, retro});
                addSocial(out, last, 1, 3, 3500, retro, true);
                // Dues on the back pay for members, 3000 on 300000. The other deductions of the
                // employee are not repeated for this process.
                if (e.unionMember) out.push_back({last, 'C', 1, 3, 750, cat::kSplitCreditor, doc(m, 3), true, upToHundred(retro * 0.01)});
            }
            // Service bonus in June and December, under its own accounting.
            if (m == 6 || m == 12) {
                // Half a salary, reduced only by the days worked in the bonus month itself and not
                // by the length of service in the half-year.
                const double bonus = pesos(e.salary / 2.0 * days / 30.0);
                out.push_back({last, 'D', 2, 4, 50, 0, doc(m, 4), false, bonus});
                if (e.salary > 5200000) out.push_back({last, 'C', 2, 4, 720, 800197268.0, doc(m, 4), false, toThousand(bonus * 0.1)});
            }
        }
        return out;
    }

    void writeGeneral() {
        {
            Writer w(sink_, summary_, "GN_EMPRE", withAudit({"COD_EMPR", "INI_EMPR", "NOM_EMPR", "BMP_REPO", "NIT_EMPR", "DIG_VERI", "PAI_EMPR", "COD_BRFL", "COD_LANG", "DIR_EMPR", "TEL_EMPR"}));
            for (const auto& cd : companies_) {
                const Company& c = cd.company;
                // Logo and check digit are computed here instead of being listed with the company,
                // so changing a name, colour or tax number in the seeds carries through to them.
                Row r = {v16(c.code), vs(c.initials), vs(c.name), Variant(companyLogoPng(c.initials, c.name, c.colour)), vd(c.nit),
                         v16(nitCheckDigit(std::int64_t(c.nit))), v16(cat::kColombia), v16(c.brfl), v16(c.lang), vs(c.address), vs(c.phone)};
                audit(r);
                w.row(r);
            }
            w.finish();
        }
        writeUsers();
        {
            Writer w(sink_, summary_, "GN_TERCE", withAudit({"COD_EMPR", "COD_TERC", "DIG_VERI", "TIP_TERC", "NOM_TERC", "APE_TERC", "CLA_TERC", "DIR_TERC", "TEL_TERC", "COD_PAIS", "COD_DPTO", "COD_MPIO"}));
            for (const auto& cd : companies_) {
                // Address and phone are remainders of the number, so they need no random draws and
                // come out alike for every company. 800197268 leaves 36, 35 and 48, which gives
                // "CALLE 37 # 40-58". Only legal entities get a check digit; persons get NULL.
                auto put = [&](double nit, const char* tip, const QString& nom, const QString& ape, const char* cla, const char* d, const char* m) {
                    Row r = {v16(cd.company.code), vd(nit), QString::fromLatin1(tip) == QLatin1String("N") ? v16(nitCheckDigit(std::int64_t(nit))) : vnull(),
                             vs(tip), vs(nom), vs(ape), vs(cla), vs(QStringLiteral("CALLE %1 # %2-%3").arg(int(std::fmod(nit, 97)) + 1).arg(int(std::fmod(nit, 53)) + 5).arg(int(std::fmod(nit, 89)) + 10)),
                             vs(QStringLiteral("601 %1").arg(qint64(std::fmod(nit, 9000000)) + 1000000)), v16(cat::kColombia), vs(d), vs(m)};
                    audit(r);
                    w.row(r);
                };
                for (const auto& t : cat::thirdParties())
                    put(t.nit, t.tip, QString::fromUtf8(t.nom), QString::fromUtf8(t.ape), t.cla, t.dpto, t.mpio);
                // Adds the company itself as a third party, so that the repayments booked to
                // cd.treasury find a matching row.
                put(cd.treasury, "N", QStringLiteral("TESORERÍA ") + cd.company.initials, QStringLiteral("TESORERÍA GENERAL ") + cd.company.initials, "TES", "11", "001");
            }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "GN_BRELF", withAudit({"COD_VARI", "PAI_VARI", "EMP_VARI", "VAL_VARI", "TIP_DATO", "DES_VARI"}));
            // Companies of group 1 use the report's default prototypes and title;
            // the companies of group 2 have no row and read "N".
            Row r1 = {vs("K0000017"), v16(cat::kColombia), v16(1), vs("S"), vs("C"), vs("Valores por defecto del reporte de descuentos nómina terceros")};
            Row r2 = {vs("K0000001"), v16(0), v16(0), vs("N"), vs("C"), vs("Cliente con nómina pública territorial")};
            Row r3 = {vs("K0000009"), v16(cat::kColombia), v16(0), vs("30"), vs("N"), vs("Días base de liquidación mensual")};
            // Goes through pointers so that the audit columns are appended to the rows themselves
            // and not to copies.
            for (Row* r : {&r1, &r2, &r3}) {
                audit(*r);
                w.row(*r);
            }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "GN_WEBSE", withAudit({"COD_SERV", "TIP_SERV", "WES_URLU", "DES_SERV"}));
            Row r = {v16(1), vs("EML"), vs(opt_.translationUrl), vs("Servicio de traducción de la interfaz")};
            audit(r);
            w.row(r);
            w.finish();
        }
        {
            Writer w(sink_, summary_, "GN_DIVIP", withAudit({"COD_PAIS", "COD_DPTO", "COD_MPIO", "COD_LOCA", "NOM_MPIO", "NOM_DPTO"}));
            for (const auto& m : cat::municipalities()) {
                Row r = {v16(cat::kColombia), vs(m.dpto), vs(m.mpio), v16(m.loca), vs(m.name), vs(m.dptoName)};
                audit(r);
                w.row(r);
            }
            w.finish();
        }
    }

    // Writes the demo logins and, for each company a user is linked to, one access row. The hashes
    // are computed while the table is open, so a failure there aborts the table through the
    // Writer.
    void writeUsers() {
        struct User {
            const char* code;
            const char* name;
            char tip;
            char active;
            int lang;
            std::vector<std::pair<int, const char*>> companies;
        };
        // The list covers different cases on purpose of the data: three interface languages, links
        // to some or all companies, rows whose flags end in "N", and one user whose active mark is
        // 'N'.
        const std::vector<User> users = {
            {"ADMIN", "ADMINISTRADOR DEL SISTEMA", 'A', 'S', 0, {{1, "0000S"}, {2, "0000S"}, {3, "0000S"}}},
            {"NOMINA", "COORDINACIÓN DE NÓMINA", 'C', 'S', 0, {{1, "0000S"}, {2, "0000S"}, {3, "0000S"}}},
            {"DIRECTOR", "DIRECTOR DE TALENTO HUMANO", 'D', 'S', 0, {{1, "1111S"}, {2, "1111S"}, {3, "1111S"}}},
            {"ANALISTA", "ANALISTA DE NÓMINA (INGLÉS)", 'C', 'S', 1, {{1, "0000S"}, {2, "0000S"}}},
            {"AUXNOMI", "AUXILIAR DE NÓMINA (PORTUGUÉS)", 'C', 'S', 2, {{3, "0000S"}, {1, "0000N"}}},
            {"CONSULTA", "USUARIO DE CONSULTA SIN ACCESO", 'C', 'S', 0, {{1, "0000N"}, {2, "0000N"}, {3, "0000N"}}},
            {"RETIRADO", "USUARIO RETIRADO", 'C', 'N', 0, {{1, "0000S"}}},
        };
        // libsodium has to be initialised before hashing. It returns 1 when that was already done,
        // so only a negative result counts as failure.
        if (sodium_init() < 0) throw rtl::Exception(QStringLiteral("No se pudo iniciar la biblioteca criptográfica"));
        const QByteArray pw = opt_.password.toUtf8();
        // The lowest cost settings make generation quick, the interactive ones make each hash
        // slower to compute. The chosen settings are stored inside the hash text, so both kinds
        // are checked in the same way.
        const unsigned long long ops = opt_.fastHash ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
        const std::size_t mem = opt_.fastHash ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
        {
            Writer w(sink_, summary_, "GN_USUAR", withAudit({"COD_USUA", "NOM_USUA", "CLA_HASH", "TIP_USUA", "IND_ACTI", "COD_LANG", "USU_MBOX", "PAS_MBOX"}));
            for (const User& u : users) {
                char hash[crypto_pwhash_STRBYTES];
                // All users share one password, yet each call draws a new salt, so the stored
                // texts differ between users and between runs. A non-zero result usually means
                // that the memory asked for was not available.
                if (crypto_pwhash_str(hash, pw.constData(), std::size_t(pw.size()), ops, mem) != 0)
                    throw rtl::Exception(QStringLiteral("Memoria insuficiente para calcular la clave del usuario %1").arg(QString::fromLatin1(u.code)));
                Row r = {vs(u.code), vs(u.name), vs(QString::fromLatin1(hash)), vs(QString(QChar(u.tip))), vs(QString(QChar(u.active))), v16(u.lang), vnull(), vnull()};
                audit(r);
                w.row(r);
            }
            // Clears the UTF-8 copy after the last hash, so it must not move up into the loop.
            // constData() gives the buffer itself without making another copy, and sodium_memzero
            // is not optimised away.
            sodium_memzero(const_cast<char*>(pw.constData()), std::size_t(pw.size()));
            w.finish();
        }
        {
            Writer w(sink_, summary_, "GN_UEMPR", withAudit({"COD_USUA", "COD_EMPR", "PER_USUA"}));
            for (const User& u : users)
                for (const auto& [company, flags] : u.companies) {
                    Row r = {vs(u.code), v16(company), vs(flags)};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
    }

    // Repeats the shared catalogues under each company code, because the tables are keyed by
    // company. Only the dependencies differ from one company to the next.
    void writeCatalogues() {
        const auto& m = cat::municipalities();
        {
            Writer w(sink_, summary_, "BI_CARGO", withAudit({"COD_EMPR", "COD_CARG", "NOM_CARG", "IND_ROLL"}));
            for (const auto& cd : companies_)
                for (const auto& p : cat::positions()) {
                    Row r = {v16(cd.company.code), vs(p.code), vs(p.name), vs(QString(QChar(p.roll)))};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_CAREL", withAudit({"COD_EMPR", "COD_CARE", "NOM_CARE"}));
            for (const auto& cd : companies_)
                for (const auto& p : cat::positions()) {
                    Row r = {v16(cd.company.code), vs(p.care), vs(p.careName)};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_JEDES", withAudit({"COD_EMPR", "COD_JEDE", "NOM_JEDE", "TIP_JEDE"}));
            for (const auto& cd : companies_)
                for (const auto& h : cat::heads()) {
                    Row r = {v16(cd.company.code), v16(h.code), vs(h.name), vs(QString(QChar(h.tip)))};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_RARDP", withAudit({"COD_EMPR", "RMT_NIVE", "NOM_NIVE", "COD_PAIS", "COD_DPTO", "COD_MPIO"}));
            for (const auto& cd : companies_)
                for (std::size_t i = 0; i < cd.company.dependencies.size(); ++i) {
                    const auto& [nive, mi] = cd.company.dependencies[i];
                    // The first entry becomes the main office and the others branches: for company
                    // 2 the first is "SEDE PRINCIPAL BUCARAMANGA".
                    const QString name = (i == 0 ? QStringLiteral("SEDE PRINCIPAL ") : QStringLiteral("SECCIONAL ")) + QString::fromUtf8(m[std::size_t(mi)].name);
                    Row r = {v16(cd.company.code), v32(nive), vs(name), v16(cat::kColombia), vs(m[std::size_t(mi)].dpto), vs(m[std::size_t(mi)].mpio)};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_UCCOS", withAudit({"COD_EMPR", "COD_UCCO", "NOM_UCCO"}));
            for (const auto& cd : companies_)
                for (const auto& u : cat::units()) {
                    Row r = {v16(cd.company.code), v16(u.code), vs(u.name)};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_DUCCO", withAudit({"COD_EMPR", "COD_UCCO", "COD_CCOS", "NOM_CCOS"}));
            for (const auto& cd : companies_)
                for (const auto& u : cat::units())
                    for (const auto& c : cat::costCentres()) {
                        // Unit 9 accepts every cost centre and the other units only their own.
                        // Each company thus gets twenty rows, ten under unit 9 and ten under units
                        // 1 to 3.
                        if (u.code != 9 && c.unit != u.code) continue;
                        Row r = {v16(cd.company.code), v16(u.code), v32(c.code), vs(c.name)};
                        audit(r);
                        w.row(r);
                    }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_NCCON", withAudit({"COD_EMPR", "COD_CONT", "NOM_CONT", "NOM_NORM", "NOM_EXTR", "NOM_ADIC", "NOM_DEFI", "NOM_CESA", "NOM_PREX", "NOM_PRIM", "NOM_VACA"}));
            // The codes 1 and 2 are the ones movementsOf() books under; code 3 is offered as a
            // choice but has no movements.
            for (const auto& cd : companies_) {
                Row a = {v16(cd.company.code), v16(1), vs("NÓMINA MENSUAL"), vs("S"), vs("N"), vs("S"), vs("S"), vs("N"), vs("N"), vs("N"), vs("S")};
                Row b = {v16(cd.company.code), v16(2), vs("PRIMAS Y CESANTÍAS"), vs("N"), vs("N"), vs("N"), vs("N"), vs("S"), vs("S"), vs("S"), vs("N")};
                Row c = {v16(cd.company.code), v16(3), vs("NÓMINA EXTRAORDINARIA"), vs("N"), vs("S"), vs("N"), vs("N"), vs("N"), vs("N"), vs("N"), vs("N")};
                for (Row* r : {&a, &b, &c}) {
                    audit(*r);
                    w.row(*r);
                }
            }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_NCIPR", withAudit({"COD_EMPR", "COD_IPRO", "NOM_IPRO"}));
            // The position in this list is the process code minus 1, so the order has to follow
            // the numbers used in movementsOf(): 1 monthly pay, 2 vacations, 3 back pay, 4 bonus.
            // The loop below repeats the length as a literal 4.
            const char* names[] = {"LIQUIDACIÓN NÓMINA MENSUAL", "LIQUIDACIÓN DE VACACIONES", "RETROACTIVO INCREMENTO SALARIAL", "PRIMA DE SERVICIOS"};
            for (const auto& cd : companies_)
                for (int i = 0; i < 4; ++i) {
                    Row r = {v16(cd.company.code), v16(i + 1), vs(names[i])};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_CONCE", withAudit({"COD_EMPR", "COD_CONC", "NOM_CONC", "NAT_CONC", "COD_TERC"}));
            for (const auto& cd : companies_)
                for (const auto& c : cat::concepts()) {
                    // Concepts without a creditor of their own get NULL here; their third party,
                    // if any, is found on the movements.
                    Row r = {v16(cd.company.code), v16(c.code), vs(c.name), vs(QString(QChar(c.nature))), vopt(c.thirdParty)};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_TPROT", withAudit({"COD_EMPR", "COD_PROT", "NOM_PROT"}));
            for (const auto& cd : companies_)
                for (const auto& p : cat::prototypes()) {
                    Row r = {v16(cd.company.code), v16(p.code), vs(p.name)};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_PROTO", withAudit({"COD_EMPR", "COD_PROT", "COD_CONC"}));
            for (const auto& cd : companies_)
                for (const auto& p : cat::prototypes())
                    for (int c : p.concepts) {
                        // One row for each concept of a prototype, so a code such as 600, listed
                        // in 146 and 153, is written twice per company under different prototypes.
                        Row r = {v16(cd.company.code), v16(p.code), v16(c)};
                        audit(r);
                        w.row(r);
                    }
            w.finish();
        }
    }

    void writeEmployees() {
        const auto& pos = cat::positions();
        const auto& m = cat::municipalities();
        {
            Writer w(sink_, summary_, "BI_EMPLE", withAudit({"COD_EMPR", "COD_EMPL", "NOM_EMPL", "APE_EMPL", "TIP_DOCU", "COD_INTE", "SEX_EMPL", "NAC_IONA", "FEC_NACI", "EST_CIVI", "DIR_EMPL", "TEL_EMPL", "COD_PAIS", "COD_DPTO", "COD_MPIO"}));
            const char civil[] = {'S', 'C', 'U', 'D', 'V'};
            for (const auto& cd : companies_)
                for (std::size_t i = 0; i < cd.employees.size(); ++i) {
                    const Employee& e = cd.employees[i];
                    // Everyone lives in the town of the company's main office, including staff
                    // assigned to another dependency.
                    const auto& mu = m[std::size_t(cd.company.dependencies[0].second)];
                    // Marital status, address and phone are worked out from the identity number,
                    // so no draws are spent on them. The phone part lies between 100000000 and
                    // 999999999, which always makes ten digits with the leading 3.
                    Row r = {v16(cd.company.code), vd(e.code), vs(e.nom), vs(e.ape), vs("CC"), vs(QStringLiteral("E%1").arg(i + 1, 5, 10, QLatin1Char('0'))),
                             vs(QString(QChar(e.sex))), vs("COLOMBIANA"), vdate(e.birth), vs(QString(QChar(civil[std::int64_t(e.code) % 5]))),
                             vs(QStringLiteral("CARRERA %1 # %2-%3").arg(std::int64_t(e.code) % 120 + 1).arg(std::int64_t(e.code) % 80 + 1).arg(std::int64_t(e.code) % 90 + 10)),
                             vs(QStringLiteral("3%1").arg(std::int64_t(e.code) % 900000000 + 100000000)), v16(cat::kColombia), vs(mu.dpto), vs(mu.mpio)};
                    audit(r);
                    w.row(r);
                }
            w.finish();
        }
        {
            Writer w(sink_, summary_, "NM_CONTR", withAudit({"COD_EMPR", "COD_EMPL", "NRO_CONT", "IND_ACTI", "COD_CARG", "COD_CARE", "COD_CCOS", "COD_CENP", "COD_AREA", "COD_GPRO", "COD_TNOM", "TIP_CONT", "TIP_SALA", "FOR_PAGO", "COD_ARBO", "IDE_ARBO", "COD_NIV1", "COD_NIV2", "COD_NIV3", "COD_NIV4", "COD_NIV5", "COD_NIV6", "COD_NIV7", "RMT_NIVE", "FEC_INGR", "FEC_RETI", "SAL_BASI"}));
            for (const auto& cd : companies_)
                for (const Employee& e : cd.employees) {
                    const auto& p = pos[e.position];
                    // Shared by the current and the earlier contract, so position, cost centre and
                    // dependency are the same on both. The levels come from the cost centre by
                    // whole division: 2103 gives 2, 21 and 2103, and the levels below stay NULL.
                    auto put = [&](const QString& nro, char state, const QDate& from, const QDate& to, double salary) {
                        Row r = {v16(cd.company.code), vd(e.code), vs(nro), vs(QString(QChar(state))), vs(p.code), vs(p.care), v32(e.ccos), v32(1),
                                 v32(e.position >= 8 ? 3 : 1), v32(1), v32(1), vs("F"), vs("B"), vs("T"), v32(1), vs(QStringLiteral("ARB%1").arg(cd.company.code)),
                                 v32(cd.company.code), v32(e.ccos / 1000), v32(e.ccos / 100), v32(e.ccos), vnull(), vnull(), vnull(), v32(e.rmtNive),
                                 vdate(from), to.isValid() ? vdate(to) : vnull(), vd(salary)};
                        audit(r);
                        w.row(r);
                    };
                    if (!e.oldContract.isEmpty()) {
                        // The earlier contract ends the day before the current one begins, so the
                        // two never overlap.
                        const QDate end = e.hired.addDays(-1);
                        // It starts on the first of February three years before its end, not
                        // earlier than 1990, and carries 70 percent of the present salary.
                        put(e.oldContract, 'I', QDate(std::max(1990, end.year() - 3), 2, 1), end, toThousand(e.salary * 0.7));
                    }
                    // Only an active contract has no leaving date; states 'I' and 'P' carry the
                    // one set in buildEmployees().
                    put(e.contract, e.state, e.hired, e.state == 'A' ? QDate() : e.retired, e.salary);
                }
            w.finish();
        }
        {
            // Head assignments: the first employees of each company.
            Writer w(sink_, summary_, "NM_EASIG", withAudit({"COD_EMPR", "COD_EMPL", "NRO_CONT", "NRO_ASIG", "COD_CDES", "COD_JEDE", "EST_REGI", "FEC_DESD", "FEC_HAST"}));
            const QDate yearStart(opt_.year, 1, 1);
            const QDate open(kDocLimitYear, 12, 31);
            struct A {
                int employee;
                int head;
                char state;
                QDate from, to;
            };
            // The first number is an index into the company's employees. The first four rows are
            // valid assignments, and the last three each differ from them in one respect: expired,
            // another kind of head, or not active.
            const std::vector<A> plan = {
                {0, 1, 'A', yearStart, open},
                {1, 2, 'A', yearStart, open},
                {2, 3, 'A', yearStart, open},
                {3, 4, 'A', yearStart, open},
                {4, 5, 'A', QDate(opt_.year - 1, 1, 1), QDate(opt_.year - 1, 12, 31)},  // expired
                {5, 7, 'A', yearStart, open},                                           // not a dependency head
                {6, 6, 'I', yearStart, open},                                           // voided
            };
            for (const auto& cd : companies_) {
                int n = 0;
                for (const A& a : plan) {
                    if (a.employee >= int(cd.employees.size())) continue;
                    const Employee& e = cd.employees[std::size_t(a.employee)];
                    // Assignments are numbered from 1 within each company, and the number goes up
                    // only for rows that are written.
                    Row r = {v16(cd.company.code), vd(e.code), vs(e.contract), v32(++n), vs(pos[e.position].code), v16(a.head),
                             vs(QString(QChar(a.state))), vdate(a.from), vdate(a.to)};
                    audit(r);
                    w.row(r);
                }
                // Reports three people per company to the caller, not to the database. The last
                // value is true for the two with a current assignment and false for index 4, whose
                // assignment ended the year before.
                for (int i : {0, 1, 4}) {
                    if (i >= int(cd.employees.size())) continue;
                    const Employee& e = cd.employees[std::size_t(i)];
                    summary_.signatories.push_back({cd.company.code, e.code, e.nom + QLatin1Char(' ') + e.ape, i != 4});
                }
            }
            w.finish();
        }
    }

    void writeMovements() {
        const QString tipCont = QStringLiteral("N");
        const QString natD = QStringLiteral("D"), natC = QStringLiteral("C"), yes = QStringLiteral("S"), no = QStringLiteral("N"), retroMark = QStringLiteral("R");
        {
            // The movement tables carry no audit columns, so their rows are not passed through
            // audit().
            Writer w(sink_, summary_, "NM_NCMOV", {"COD_EMPR", "NRO_MOVI", "COD_EMPL", "NRO_CONT", "TIP_CONT", "FEC_PROC", "NAT_TRAN", "COD_CONT", "COD_IPRO", "COD_CCOS", "COD_CONC", "COD_TERC", "NRO_DOCU", "IND_RETR", "CAN_TRAN", "VAL_TRAN"});
            for (const auto& cd : companies_) {
                // Movement numbers start again at 1 for each company and run on across its
                // employees, so only company and number together identify a row.
                int nro = 0;
                for (const Employee& e : cd.employees) {
                    const Variant empl = vd(e.code), cont = vs(e.contract), company = v16(cd.company.code), ccos = v32(e.ccos);
                    for (const Movement& mv : movementsOf(cd, e)) {
                        w.row({company, v32(++nro), empl, cont, tipCont, vdate(mv.date), mv.nature == 'D' ? natD : natC, v16(mv.cont), v16(mv.ipro), ccos,
                               v16(mv.conc), vopt(mv.thirdParty), vs(mv.document), mv.retro ? yes : no, vd(1), vd(mv.amount)});
                    }
                }
            }
            w.finish();
        }
        {
            // One accumulation per contract, conc, date, third party and
            // document: the sum of its movements.
            Writer w(sink_, summary_, "NM_ACUMU", {"COD_EMPR", "NRO_ACUM", "COD_EMPL", "NRO_CONT", "COD_CONC", "FEC_ACUM", "COD_TERC", "COD_CCOS", "RMT_NIVE", "VAL_ACUM", "STR_RES1", "STR_RES2", "STR_RES3"});
            for (const auto& cd : companies_) {
                int nro = 0;
                for (const Employee& e : cd.employees) {
                    using Key = std::tuple<QDate, int, double, QString, bool, int>;
                    // Adds up lines that agree in all parts of the key. Two loans of 200000 and
                    // 90000 from the same bank in one month are two rows in NM_NCMOV but one of
                    // 290000 here. Comparing third parties as double works because they are exact
                    // whole numbers.
                    std::map<Key, double> sums;
                    // The map sorts by key, so this list remembers the order in which the keys
                    // first appeared; rows are then numbered in process order.
                    std::vector<Key> order;
                    for (const Movement& mv : movementsOf(cd, e)) {
                        const Key k{mv.date, mv.conc, mv.thirdParty, mv.document, mv.retro, mv.ipro};
                        auto [it, fresh] = sums.emplace(k, 0.0);
                        if (fresh) order.push_back(k);
                        it->second += mv.amount;
                    }
                    const Variant empl = vd(e.code), cont = vs(e.contract), company = v16(cd.company.code), ccos = v32(e.ccos), nive = v32(e.rmtNive);
                    for (const Key& k : order) {
                        // The three STR_RES columns hold the process code as text, the back pay
                        // mark or NULL, and the document number, so each part of the key can be
                        // read back from the row.
                        w.row({company, v32(++nro), empl, cont, v16(std::get<1>(k)), vdate(std::get<0>(k)), vopt(std::get<2>(k)), ccos, nive,
                               vd(sums[k]), vs(QString::number(std::get<5>(k))), std::get<4>(k) ? Variant(retroMark) : vnull(), vs(std::get<3>(k))});
                    }
                }
            }
            w.finish();
        }
    }

    void writeProgramCatalogue() {
        // The server's program catalogue belongs to the server's schema; fill
        // it only when it exists and is still empty.
        // A demo database holds no sessions: whatever a server left there
        // before the data were generated is not shipped.
        if (sink_.hasTable(QStringLiteral("SV_SESSI"))) sink_.clearTable(QStringLiteral("SV_SESSI"));
        // Returns without touching a catalogue that already has rows, which also leaves the
        // summary's programCatalogue mark unset.
        if (!sink_.hasTable(QStringLiteral("SV_PROGR")) || sink_.rowCount(QStringLiteral("SV_PROGR")) > 0) return;
        Writer w(sink_, summary_, "SV_PROGR", {"COD_PROG", "PAT_PROG"});
        // Every program of the catalogue is the demo's stand-in, told which
        // program it plays: "<folder>/zorprograma KNmNccon" (the label links
        // add the filter as the last argument). Codes stay in their mixed case.
        QString dir = opt_.programDir;
        // Without a configured folder the program's own is used, which needs an application
        // object. If both are lacking, the path is resolved against the current directory.
        if (dir.isEmpty() && QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath();
        const QString standIn = QDir(dir).absoluteFilePath(QStringLiteral("zorprograma"));
        for (const char* p : {"KDulvar", "KNmNccon", "KNmNCipr", "KNmUccos", "KNmTProt", "KBiEmple"})
            w.row({vs(p), vs(standIn + QLatin1Char(' ') + QString::fromLatin1(p))});
        w.finish();
        // Set only after finish() has succeeded, so the caller can tell a catalogue that was
        // filled from one that was skipped.
        summary_.programCatalogue = true;
    }

    RowSink& sink_;
    DemoOptions opt_;
    Prng rng_;
    DemoSummary summary_;
    std::vector<CompanyData> companies_;
    Variant audit_;
    Variant user_;
};

}  // namespace

// Checks all options before the first call on the sink, so a refused request leaves the target as
// it was. At the upper size limit the largest company has 160 * 1000 = 160000 employees.
DemoSummary generateDemo(RowSink& sink, const DemoOptions& options) {
    if (options.size < 1 || options.size > 1000) throw rtl::Exception(QStringLiteral("El tamaño debe estar entre 1 y 1000"));
    // The lower bound keeps the hiring years, 1995 up to the year before, a valid range; the upper
    // one keeps the demo year below the end date of open assignments.
    if (options.year < 2000 || options.year > 2090) throw rtl::Exception(QStringLiteral("El año debe estar entre 2000 y 2090"));
    if (options.password.isEmpty()) throw rtl::Exception(QStringLiteral("La contraseña de demostración no puede estar vacía"));
    Generator g(sink, options);
    return g.run();
}

}  // namespace zor::demo
