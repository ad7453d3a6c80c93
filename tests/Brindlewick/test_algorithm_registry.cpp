// uMethod: the two-slot registry of algorithm objects. Its count never goes
// down, so this whole story is one test case (ctest runs each case in a
// process of its own).
#include "Brindlewick/uMethod.h"
#include "Brindlewick/cAlgorithmPatch.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Xml/XMLDoc.h"
#include "Platform/Zip/VCLUnZip.h"
#include "tests/Brindlewick/test_runner_support.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using namespace runnertest;

namespace {

// Serves the parameters an algorithm needs; Deliver limits how many.
class Params : public IParamServer {
public:
    Params()
    {
        m_doc->LoadFromBytes(Settings().Xml());
    }
    int GetParams(const TParamSet &set, TParamStruct &out) override
    {
        Asked = set;
        out.SettingsDocument = m_doc;
        out.Archive = &m_zip;
        out.CurrentVersion = QStringLiteral("1.0.0.1");
        out.IniFileName = QStringLiteral("Init.ini");
        out.UpdateName = QStringLiteral("DEMO");
        out.TargetVersion = QStringLiteral("1.0.0.3");
        return Deliver;
    }
    int Deliver = 6;
    TParamSet Asked;

private:
    std::shared_ptr<TXMLDocument> m_doc = std::make_shared<TXMLDocument>();
    TVCLUnZip m_zip;
};

QString Failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EAssertionFailed &e) {
        return e.Message().left(e.Message().lastIndexOf(QStringLiteral(" (")));
    }
    return QStringLiteral("<none>");
}

class AlgorithmRegistry : public nuvtest::NuvTest {};

TEST_F(AlgorithmRegistry, TwoObjectsPerProcess)
{
    Params params;
    NullProgress progress;
    std::shared_ptr<IAlgorithmExecutor> first, second, third;

    // Refused before anything is made: they use up no place.
    EXPECT_EQ(Failure([&] { CreateAlgorithm(QStringLiteral("DEMO"), nullptr, &progress, first); }),
              QStringLiteral("Assertion failure"));
    EXPECT_EQ(Failure([&] { CreateAlgorithm(QStringLiteral("DEMO"), &params, nullptr, first); }),
              QStringLiteral("Assertion failure"));
    params.Deliver = 4;
    EXPECT_EQ(Failure([&] { CreateAlgorithm(QStringLiteral("DEMO"), &params, &progress, first); }),
              QStringLiteral("Assertion failure"));
    params.Deliver = 6;

    ASSERT_TRUE(CreateAlgorithm(QStringLiteral("DEMO"), &params, &progress, first));
    EXPECT_EQ(params.Asked, (TParamSet{0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(first);
    EXPECT_TRUE(dynamic_cast<TcAlgorithmPatch *>(first.get()));
    ASSERT_TRUE(CreateAlgorithm(QStringLiteral("DEMO"), &params, &progress, second));
    EXPECT_NE(first.get(), second.get());

    // Releasing clears the reference and frees the object.
    std::weak_ptr<IAlgorithmExecutor> watch = first;
    ReleaseAlgorithm(first);
    EXPECT_FALSE(first);
    EXPECT_TRUE(watch.expired());
    ReleaseAlgorithm(first); // an empty reference: nothing
    ReleaseAlgorithm(second);

    // The count stays: a third object is refused although both are gone.
    EXPECT_EQ(Failure([&] { CreateAlgorithm(QStringLiteral("DEMO"), &params, &progress, third); }),
              QStringLiteral("кол-во создаваемых обьектов должно быть не больше длины массива\r\n"));
    EXPECT_FALSE(third);

    // An object the registry did not make cannot be released through it.
    TParamStruct p;
    params.GetParams({0, 1, 2, 3, 4, 5}, p);
    std::shared_ptr<IAlgorithmExecutor> stranger = std::make_shared<TcAlgorithmPatch>(p, &progress);
    EXPECT_EQ(Failure([&] { ReleaseAlgorithm(stranger); }),
              QStringLiteral("Обьект Алгоритм не уничтожен по причине отсутствия его в списке\r\n"));
}

} // namespace
