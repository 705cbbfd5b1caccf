// Every form file of the repository (src/**/*.ui, found when the tests run):
// one element per line, compiled by uic, and opened and saved by Qt Designer's
// form editor without a change to its tree or its text. Then the checks
// themselves, on forms made faulty on purpose: each one must fail.
#include "form_check.h"
#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using formcheck::designerSave;
using formcheck::lineProblems;
using formcheck::treeDifferences;
using formcheck::uicErrors;

QString sourceRoot() {
    const QByteArray env = qgetenv("ZOR_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(ZOR_TEST_SOURCE_DIR) : QString::fromLocal8Bit(env);
}

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The first line where two texts differ, both ways; empty when they are equal.
QString firstDifference(const QString& file, const QString& saved) {
    if (file == saved) return {};
    const QStringList a = file.split(QLatin1Char('\n')), b = saved.split(QLatin1Char('\n'));
    int i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return QStringLiteral("line %1: the file has \"%2\", Designer writes \"%3\"")
        .arg(i + 1)
        .arg(a.value(i).left(160), b.value(i).left(160));
}

std::vector<std::string> repositoryForms() {
    std::vector<std::string> out;
    for (const QString& f : formcheck::formFiles(sourceRoot())) out.push_back(f.toStdString());
    return out;
}

std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A small form with what the real ones have: custom widgets, a container with
// children, texts with spaces, an alignment set.
const char* const kForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>FrmPrueba</class>
 <widget class="QWidget" name="FrmPrueba">
  <property name="geometry">
   <rect>
    <x>0</x>
    <y>0</y>
    <width>200</width>
    <height>100</height>
   </rect>
  </property>
  <property name="windowTitle">
   <string>Prueba</string>
  </property>
  <widget class="QGroupBox" name="GroupBox1">
   <property name="geometry">
    <rect>
     <x>4</x>
     <y>4</y>
     <width>190</width>
     <height>60</height>
    </rect>
   </property>
   <property name="title">
    <string>  Tipo  </string>
   </property>
   <widget class="QLabel" name="Label1">
    <property name="geometry">
     <rect>
      <x>6</x>
      <y>18</y>
      <width>80</width>
      <height>16</height>
     </rect>
    </property>
    <property name="text">
     <string>Tema</string>
    </property>
    <property name="alignment">
     <set>Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter</set>
    </property>
   </widget>
   <widget class="vcl::DBEdit" name="DBEdit1">
    <property name="geometry">
     <rect>
      <x>90</x>
      <y>16</y>
      <width>90</width>
      <height>20</height>
     </rect>
    </property>
   </widget>
  </widget>
 </widget>
 <customwidgets>
  <customwidget>
   <class>vcl::DBEdit</class>
   <extends>QLineEdit</extends>
   <header>platform/db/widgets/dbcontrols.h</header>
  </customwidget>
 </customwidgets>
 <resources/>
 <connections/>
</ui>
)";

QString form() { return QString::fromUtf8(kForm); }

QString replaced(const QString& text, const QString& before, const QString& after) {
    QString s = text;
    EXPECT_TRUE(s.contains(before)) << before.toStdString();
    return s.replace(before, after);
}

// The whole form on one line, as the old files were written.
QString onOneLine(const QString& text) {
    QString s;
    for (const QString& line : text.split(QLatin1Char('\n'))) s += line.trimmed();
    return s;
}

class FormsEveryFile : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        path_ = sourceRoot() + QLatin1Char('/') + QString::fromStdString(GetParam());
        text_ = readText(path_);
        ASSERT_FALSE(text_.isEmpty()) << "cannot read " << path_.toStdString();
    }
    QApplication& app_ = zortest::QtApp::get();
    QString path_, text_;
};

TEST_P(FormsEveryFile, HoldsOneElementPerLine) { EXPECT_EQ(lineProblems(text_), QStringList()); }

TEST_P(FormsEveryFile, CompilesWithUic) { EXPECT_EQ(uicErrors(path_), QString()); }

TEST_P(FormsEveryFile, KeepsItsTreeThroughADesignerSave) {
    QString error;
    const QString saved = designerSave(text_, &error);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(treeDifferences(text_, saved), QStringList());
}

TEST_P(FormsEveryFile, IsWrittenAsDesignerWritesIt) {
    // A form Designer would rewrite turns the next edit in Designer into a
    // diff of the whole file: write it as Designer does (ui_format FILE).
    QString error;
    const QString saved = designerSave(text_, &error);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(firstDifference(text_, saved), QString());
}

INSTANTIATE_TEST_SUITE_P(Repository, FormsEveryFile, ::testing::ValuesIn(repositoryForms()), caseName);

// The list above comes from the tree: it must find the forms the code uses.
TEST(FormsCheck, FindsTheFormsOfTheRepository) {
    const QStringList files = formcheck::formFiles(sourceRoot());
    for (const char* f : {"src/notes/frmnotas.ui", "src/support/frminfop50_1.ui", "src/support/frmgnacerc.ui", "src/report/frmdulvar.ui"})
        EXPECT_TRUE(files.contains(QString::fromLatin1(f))) << f;
}

TEST(FormsCheck, TheSampleFormPassesEveryCheck) {
    QApplication& app = zortest::QtApp::get();
    (void)app;
    EXPECT_EQ(lineProblems(form()), QStringList());
    QString error;
    const QString saved = designerSave(form(), &error);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(treeDifferences(form(), saved), QStringList());
    EXPECT_EQ(saved, form());
}

TEST(FormsCheck, AFormOnOneLineFailsTheLineCheckOnly) {
    QApplication& app = zortest::QtApp::get();
    (void)app;
    const QString line = onOneLine(form());
    const QStringList problems = lineProblems(line);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("line 1 holds "))) << problems[0].toStdString();
    // The same tree: what it loses is its readability, which the tree
    // comparison does not see.
    QString error;
    EXPECT_EQ(treeDifferences(line, designerSave(line, &error)), QStringList());
    EXPECT_NE(designerSave(line, &error), line);
}

TEST(FormsCheck, LongLinesPassOnlyWhenTheyHoldOneText) {
    const QString longText = QString(formcheck::kMaxLine, QLatin1Char('a'));
    EXPECT_EQ(lineProblems(QStringLiteral("    <string>") + longText + QStringLiteral("</string>")), QStringList());
    EXPECT_EQ(lineProblems(QStringLiteral("  <widget class=\"QLabel\" name=\"") + longText + QStringLiteral("\">")).size(), 1);
    EXPECT_EQ(lineProblems(QStringLiteral("<x>1</x>\n<y>2</y><z>3</z>")), QStringList{QStringLiteral("line 2 holds 2 elements")});
}

// What a Designer save changes in a form that is not in its form: each row is
// a fault that compiles and runs today but that the next save in Designer
// would silently change.
struct DesignerCase {
    const char* name;
    const char* before;
    const char* after;
    const char* expected;  // one of the differences reported
};

class FormsDesignerChange : public ::testing::TestWithParam<DesignerCase> {
protected:
    QApplication& app_ = zortest::QtApp::get();
};

TEST_P(FormsDesignerChange, IsReported) {
    const DesignerCase& c = GetParam();
    const QString faulty = replaced(form(), QString::fromUtf8(c.before), QString::fromUtf8(c.after));
    QString error;
    const QString saved = designerSave(faulty, &error);
    ASSERT_EQ(error, QString());
    const QStringList differences = treeDifferences(faulty, saved);
    EXPECT_TRUE(differences.contains(QString::fromUtf8(c.expected))) << differences.join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(saved, faulty);
}

INSTANTIATE_TEST_SUITE_P(
    Sample, FormsDesignerChange,
    ::testing::Values(
        // A value of the wrong type: Designer drops the property.
        DesignerCase{"DroppedProperty", "<string>Tema</string>", "<number>5</number>",
                     "lost: widget[FrmPrueba]/widget[GroupBox1]/widget[Label1]/property[text]/number = \"5\""},
        // The generated class is named after the top widget: a class element
        // of another name becomes the top widget's name, and the code that
        // used Ui::TFrmPrueba no longer compiles.
        DesignerCase{"ClassRenamed", "<class>FrmPrueba</class>", "<class>TFrmPrueba</class>",
                     "lost: class = \"TFrmPrueba\""},
        // A property the class does not have becomes a dynamic one: uic then
        // sets it by name instead of calling its setter.
        DesignerCase{"UnknownPropertyMadeDynamic", "<property name=\"title\">", "<property name=\"Caption\">",
                     "added: widget[FrmPrueba]/widget[GroupBox1]/property[Caption] @stdset = 0"}),
    [](const ::testing::TestParamInfo<DesignerCase>& i) { return std::string(i.param.name); });

// The comparison itself, on hand-made pairs: what it must see and what it
// must leave aside.
TEST(FormsCheck, TreeDifferencesNameWhatChanged) {
    const QString f = form();
    struct Row {
        QString after;
        QStringList expected;
    };
    const std::vector<Row> rows{
        {replaced(f, QStringLiteral("<string>  Tipo  </string>"), QStringLiteral("<string>Tipo</string>")),
         {QStringLiteral("lost: widget[FrmPrueba]/widget[GroupBox1]/property[title]/string = \"  Tipo  \""),
          QStringLiteral("added: widget[FrmPrueba]/widget[GroupBox1]/property[title]/string = \"Tipo\"")}},
        {replaced(f, QStringLiteral("class=\"vcl::DBEdit\" name=\"DBEdit1\""), QStringLiteral("class=\"QLineEdit\" name=\"DBEdit1\"")),
         {QStringLiteral("lost: widget[FrmPrueba]/widget[GroupBox1]/widget[DBEdit1] @class = vcl::DBEdit"),
          QStringLiteral("added: widget[FrmPrueba]/widget[GroupBox1]/widget[DBEdit1] @class = QLineEdit")}},
        // The same flags in another order, an alias, other indentation: the same tree.
        {replaced(f, QStringLiteral("Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter"), QStringLiteral("Qt::AlignVCenter|Qt::AlignRight")), {}},
        {onOneLine(f), {}},
    };
    for (const Row& r : rows) EXPECT_EQ(treeDifferences(f, r.after), r.expected);
    // Two widgets swapped: the order (the stacking and the tab order) changed.
    QString swapped = f;
    const qsizetype a = swapped.indexOf(QStringLiteral("   <widget class=\"QLabel\""));
    const qsizetype b = swapped.indexOf(QStringLiteral("   <widget class=\"vcl::DBEdit\""));
    const qsizetype end = swapped.indexOf(QStringLiteral("  </widget>\n </widget>"));
    swapped = swapped.left(a) + swapped.mid(b, end - b) + swapped.mid(a, b - a) + swapped.mid(end);
    EXPECT_EQ(treeDifferences(f, swapped),
              (QStringList{QStringLiteral("lost: widget[FrmPrueba]/widget[GroupBox1] children = widget[Label1], widget[DBEdit1]"),
                           QStringLiteral("added: widget[FrmPrueba]/widget[GroupBox1] children = widget[DBEdit1], widget[Label1]")}));
    EXPECT_EQ(treeDifferences(f, QStringLiteral("<ui>")).size(), 1);
}

TEST(FormsCheck, UicRejectsABrokenForm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("roto.ui"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(form().left(form().indexOf(QStringLiteral(" <customwidgets>"))).toUtf8());
    file.close();
    EXPECT_NE(uicErrors(path), QString());
}

}  // namespace
