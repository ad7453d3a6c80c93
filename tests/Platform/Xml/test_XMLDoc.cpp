/*
 * Checks TXMLDocument and the TXMLNode handles it gives out. A document becomes active by loading
 * text, bytes or a file, or through SetActive, and from then on nodes are reached from
 * DocumentElement. The tests cover parse errors, lookup with and without creation, the kinds of
 * node, changes to text, the encoding on saving, and what happens without an active document.
 */
#include "Platform/Xml/XMLDoc.h"

#include "tests/support/TestEnv.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

class XMLDoc : public nuvtest::NuvTest {};

TEST_F(XMLDoc, ParseErrorCarriesReasonAndLine)
{
    TXMLDocument doc;
    try {
        // USER is still open when settings closes on the third line, and lines are counted from 1.
        doc.LoadFromXML(QStringLiteral("<settings>\n  <TYPE>3</TYPE>\n  <USER>x</settings>"));
        FAIL() << "no exception";
    } catch (const EDOMParseError &e) {
        EXPECT_EQ(e.Line(), 3);
        EXPECT_FALSE(e.Reason().isEmpty());
        // The message is the bare reason followed by the position on a line of its own, so callers
        // can show either one.
        EXPECT_TRUE(e.Message().startsWith(e.Reason())) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\r\nLine: 3\r\n"))) << e.Message().toStdString();
    }
    // A failed load leaves no document behind.
    EXPECT_FALSE(doc.Active());
    EXPECT_THROW(doc.DocumentElement(), EXMLDocError);

    // Empty input is a parse error and does not give an empty document.
    EXPECT_THROW(doc.LoadFromXML(QString()), EDOMParseError);
    EXPECT_THROW(doc.LoadFromBytes(QByteArray("<a>")), EDOMParseError);
}

TEST_F(XMLDoc, WalkByNamesCreatesMissingChildren)
{
    TXMLDocument doc;
    doc.LoadFromXML(QStringLiteral("<PATCH><PROGRAM_NAME>  Облік  </PROGRAM_NAME>"
                                   "<VERSION><RANGE><END> 1.0.0.9 </END></RANGE></VERSION></PATCH>"));
    const TXMLNode root = doc.DocumentElement();
    EXPECT_EQ(root.NodeName(), QStringLiteral("PATCH"));
    // Spaces around real text are kept. A caller who wants them gone has to trim, as done for END
    // below.
    EXPECT_EQ(root.ChildNodes()[QStringLiteral("PROGRAM_NAME")].Text(), QStringLiteral("  Облік  "));
    EXPECT_EQ(root.ChildNodes()[QStringLiteral("VERSION")].ChildNodes()[QStringLiteral("RANGE")]
                  .ChildNodes()[QStringLiteral("END")].Text().trimmed(),
              QStringLiteral("1.0.0.9"));

    // FindNode never creates; the walk by names does.
    EXPECT_TRUE(root.FindNode(QStringLiteral("DATABASE")).IsNull());
    // Both levels are missing, so this one expression adds DATABASE and then USER inside it.
    // Merely reading through such a walk changes the document.
    const TXMLNode user = root.ChildNodes()[QStringLiteral("DATABASE")].ChildNodes()[QStringLiteral("USER")];
    EXPECT_EQ(user.Text(), QString());
    EXPECT_FALSE(root.FindNode(QStringLiteral("DATABASE")).IsNull());
    EXPECT_EQ(user.ParentNode().NodeName(), QStringLiteral("DATABASE"));
    // The three are PROGRAM_NAME, VERSION and the new DATABASE. Looking up existing names added
    // nothing.
    EXPECT_EQ(root.ChildNodes().Count(), 3);
    // Names compare exactly.
    EXPECT_TRUE(root.FindNode(QStringLiteral("version")).IsNull());

    // The switch also governs node handles obtained earlier: root was fetched before it, and its
    // lookups now throw and add nothing.
    doc.SetNodeAutoCreate(false);
    EXPECT_THROW(root.ChildNodes()[QStringLiteral("MODULE")], EXMLDocError);
    EXPECT_EQ(root.ChildNodes().Count(), 3);
}

TEST_F(XMLDoc, NodeKindsTextElementsAndAttributes)
{
    TXMLDocument doc;
    doc.LoadFromXML(QStringLiteral("<PATCH>\n"
                                   "  <ALGORITHM>\n"
                                   "    <!-- folders -->\n"
                                   "    <VER_DIR MASK=\"Upd*\">10<SQL>20</SQL><RPT><![CDATA[30]]></RPT><EMPTY/></VER_DIR>\n"
                                   "  </ALGORITHM>\n"
                                   "</PATCH>\n"));
    const TXMLNode algorithm = doc.DocumentElement().FindNode(QStringLiteral("ALGORITHM"));
    ASSERT_FALSE(algorithm.IsNull());
    // Indenting makes no nodes.
    const TXMLNodeList children = algorithm.ChildNodes();
    // The comment and VER_DIR. Line breaks and indentation between elements are dropped.
    ASSERT_EQ(children.Count(), 2);
    EXPECT_EQ(children[0].NodeType(), TNodeType::ntComment);
    EXPECT_EQ(children[0].Text(), QStringLiteral(" folders "));
    const TXMLNode verDir = children[1];
    EXPECT_EQ(verDir.NodeType(), TNodeType::ntElement);
    EXPECT_EQ(verDir.NodeName(), QStringLiteral("VER_DIR"));

    const TXMLNodeList parts = verDir.ChildNodes();
    // The bare text 10 counts as a node beside SQL, RPT and EMPTY.
    ASSERT_EQ(parts.Count(), 4);
    EXPECT_EQ(parts[0].NodeType(), TNodeType::ntText);
    EXPECT_EQ(parts[0].NodeName(), QStringLiteral("#text"));
    EXPECT_EQ(parts[0].Text(), QStringLiteral("10"));
    // A text element holds text and no elements, so Text has a single answer for it.
    EXPECT_TRUE(parts[1].IsTextElement());
    EXPECT_EQ(parts[1].Text(), QStringLiteral("20"));
    EXPECT_TRUE(parts[2].IsTextElement());
    // CDATA keeps its own node type, yet the element around it still counts as a text element and
    // reads as 30.
    EXPECT_EQ(parts[2].ChildNodes()[0].NodeType(), TNodeType::ntCData);
    EXPECT_EQ(parts[2].Text(), QStringLiteral("30"));
    // An empty element is no text element and reads as empty text.
    EXPECT_FALSE(parts[3].IsTextElement());
    EXPECT_FALSE(parts[3].HasChildNodes());
    EXPECT_EQ(parts[3].Text(), QString());
    // Mixed content has no single text.
    EXPECT_FALSE(verDir.IsTextElement());
    // Text throws here because returning only the 10, or all the numbers run together, would
    // mislead the caller.
    EXPECT_THROW(verDir.Text(), EXMLDocError);

    EXPECT_TRUE(verDir.HasAttribute(QStringLiteral("MASK")));
    EXPECT_FALSE(verDir.HasAttribute(QStringLiteral("mask")));
    EXPECT_EQ(verDir.Attributes(QStringLiteral("MASK")).toString(), QStringLiteral("Upd*"));
    // A missing attribute gives a null value, which differs from an empty one. AttributeText
    // replaces it with the given default.
    EXPECT_TRUE(verDir.Attributes(QStringLiteral("field")).isNull());
    EXPECT_EQ(verDir.AttributeText(QStringLiteral("field"), QStringLiteral("none")), QStringLiteral("none"));
}

TEST_F(XMLDoc, SetTextReplacesTextButNotElements)
{
    TXMLDocument doc;
    doc.LoadFromXML(QStringLiteral("<r><a>old</a><b><c/></b></r>"));
    TXMLNode a = doc.DocumentElement().FindNode(QStringLiteral("a"));
    a.SetText(QStringLiteral("new"));
    EXPECT_EQ(a.Text(), QStringLiteral("new"));
    TXMLNode b = doc.DocumentElement().FindNode(QStringLiteral("b"));
    // The refusal must come before anything is removed, which is why the child is looked up again
    // afterwards.
    EXPECT_THROW(b.SetText(QStringLiteral("x")), EXMLDocError);
    EXPECT_FALSE(b.FindNode(QStringLiteral("c")).IsNull());
}

TEST_F(XMLDoc, DeclaredEncodingIsReadAndWrittenBack)
{
    QStringEncoder encoder("windows-1251");
    // The declaration is plain ASCII and has the same bytes in both encodings. Only the body needs
    // the encoder.
    const QByteArray bytes = QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n") +
                             encoder.encode(QStringLiteral("<lob><table table_name=\"звіт\">Дані</table></lob>"));
    TXMLDocument doc;
    doc.LoadFromBytes(bytes);
    const TXMLNode table = doc.DocumentElement().FindNode(QStringLiteral("table"));
    EXPECT_EQ(table.Text(), QStringLiteral("Дані"));
    EXPECT_EQ(table.AttributeText(QStringLiteral("table_name")), QStringLiteral("звіт"));

    const QByteArray saved = doc.SaveToBytes();
    // In windows-1251 the word takes four bytes, in UTF-8 eight. Finding the four proves that
    // saving kept the declared encoding.
    const QByteArray word = encoder.encode(QStringLiteral("Дані"));
    EXPECT_TRUE(saved.contains(word));
    TXMLDocument again;
    // Loading again checks that the saved declaration still matches the bytes. If it were lost,
    // the text would be decoded wrongly.
    again.LoadFromBytes(saved);
    EXPECT_EQ(again.DocumentElement().FindNode(QStringLiteral("table")).Text(), QStringLiteral("Дані"));
}

TEST_F(XMLDoc, FilesAndActivation)
{
    TXMLDocument doc;
    EXPECT_FALSE(doc.Active());
    EXPECT_THROW(doc.LoadFromFile(Path(QStringLiteral("missing.xml"))), EXMLDocError);

    // Activating without content gives an empty document, to which a root can then be added.
    doc.SetActive(true);
    EXPECT_TRUE(doc.IsEmptyDoc());
    TXMLNode root = doc.SetDocumentElement(QStringLiteral("settings"));
    // AddChild returns the new node, so its text can be set in the same expression.
    root.AddChild(QStringLiteral("TYPE")).SetText(QStringLiteral("3"));
    // The Cyrillic value shows that a document without a declared encoding also keeps such text
    // through a file.
    root.SetAttribute(QStringLiteral("kind"), QStringLiteral("патч"));
    doc.SaveToFile(Path(QStringLiteral("out.xml")));

    TXMLDocument loaded;
    loaded.LoadFromFile(Path(QStringLiteral("out.xml")));
    EXPECT_TRUE(loaded.Active());
    EXPECT_EQ(loaded.DocumentElement().ChildNodes()[QStringLiteral("TYPE")].Text(), QStringLiteral("3"));
    EXPECT_EQ(loaded.DocumentElement().AttributeText(QStringLiteral("kind")), QStringLiteral("патч"));

    // Deactivating discards the loaded content, so asking for the root fails as it does after a
    // failed load.
    loaded.SetActive(false);
    EXPECT_THROW(loaded.DocumentElement(), EXMLDocError);
    EXPECT_TRUE(TXMLNode().IsNull());
    // A null node answers IsNull but throws on access, so a FindNode result has to be tested
    // before use.
    EXPECT_THROW(TXMLNode().NodeName(), EXMLDocError);
}

} // namespace
