// XML documents as the program's engine reads them: the patch settings
// document (values by paths of element names, the ALGORITHM section) and the
// descriptions inside LOB packages.
//
// The shape follows the run-time library's document interface the engine was
// written against (DocumentElement, ChildNodes, FindNode, NodeName, Text,
// Attributes, NodeType, HasAttribute, IsTextElement, Active), over QtXml's DOM.
//
//   TXMLDocument  owns one DOM. Share it as std::shared_ptr<TXMLDocument>
//                 where several objects use the same document (runner and
//                 algorithm).
//   TXMLNode      a light handle to one node (copying it copies the handle,
//                 not the node). A null handle answers IsNull(); asking a null
//                 handle for anything but IsNull raises EXMLDocError.
//   TXMLNodeList  the children of one node (ChildNodes()).
//
// Behaviour kept from the Windows XML document over MSXML:
//   - Loading drops text nodes that hold only white space (so indenting does
//     not create nodes); other text keeps its blanks.
//   - With NodeAutoCreate (on by default) ChildNodes().Nodes(name) of a
//     missing child appends an empty element of that name, so a walk by names
//     never fails; FindNode never creates.
//   - Element names compare exactly (letter case counts).
//   - Text of an element is the value of its only text or CDATA child, empty
//     when it has no children, and EXMLDocError otherwise ("Element does not
//     contain a single text node"). Text of a text, CDATA or comment node is
//     its value; of an attribute its value.
//   - Attributes(name) is a null QVariant for a missing attribute.
//   - A text that is not well-formed raises EDOMParseError with the parser's
//     reason, line and column; the document is then empty and not active.
//   - File names are used as given (the engine loads its documents from
//     archive entries in memory).
//
// Owner: Platform/Xml.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomNode>
#include <QString>
#include <QVariant>
#include <memory>

class EXMLDocError : public Exception {
public:
    using Exception::Exception;
};

// Message: "<reason>\r\nLine: <n>\r\nColumn: <m>" (the reason as the parser
// gives it, for example "Opening and ending tag mismatch.").
class EDOMParseError : public EXMLDocError {
public:
    EDOMParseError(const QString &reason, int line, int column);
    const QString &Reason() const { return m_reason; }
    int Line() const { return m_line; }
    int Column() const { return m_column; }

private:
    QString m_reason;
    int m_line;
    int m_column;
};

// Node kinds with the DOM's numbers.
enum class TNodeType {
    ntReserved = 0,
    ntElement = 1,
    ntAttribute = 2,
    ntText = 3,
    ntCData = 4,
    ntEntityRef = 5,
    ntEntity = 6,
    ntProcessingInstr = 7,
    ntComment = 8,
    ntDocument = 9,
    ntDocType = 10,
    ntDocFragment = 11,
    ntNotation = 12,
};

namespace xmldoc_detail {
struct Options {
    bool nodeAutoCreate = true;
};
} // namespace xmldoc_detail

class TXMLNodeList;

class TXMLNode {
public:
    TXMLNode() = default;

    bool IsNull() const { return m_node.isNull(); }
    explicit operator bool() const { return !IsNull(); }
    bool operator==(const TXMLNode &other) const { return m_node == other.m_node; }

    TNodeType NodeType() const;
    // Element: its tag name; text "#text", CDATA "#cdata-section", comment
    // "#comment"; attribute: its name.
    QString NodeName() const;
    // Value of a text, CDATA, comment, attribute or processing instruction;
    // empty for an element.
    QString NodeValue() const;

    // See the header comment for elements.
    QString Text() const;
    // Element: replaces its text; raises EXMLDocError when it holds child
    // elements. Text-like nodes: sets the value.
    void SetText(const QString &text);

    // Exactly one child, and that is text or CDATA.
    bool IsTextElement() const;
    bool HasChildNodes() const;

    TXMLNodeList ChildNodes() const;
    // The child element of that name, or a null node.
    TXMLNode FindNode(const QString &name) const;
    // Appends a new child element and returns it.
    TXMLNode AddChild(const QString &name);
    TXMLNode ParentNode() const;
    TXMLNode NextSibling() const;
    TXMLNode PreviousSibling() const;

    bool HasAttribute(const QString &name) const;
    // Null QVariant when the attribute is missing, else its text.
    QVariant Attributes(const QString &name) const;
    // The attribute's text, or defaultValue when it is missing.
    QString AttributeText(const QString &name, const QString &defaultValue = QString()) const;
    void SetAttribute(const QString &name, const QString &value);
    void RemoveAttribute(const QString &name);
    // Attribute names (the DOM keeps no fixed order).
    QStringList AttributeNames() const;

    // The node and its content as XML text.
    QString XML() const;

    const QDomNode &DomNode() const { return m_node; }

private:
    friend class TXMLNodeList;
    friend class TXMLDocument;
    TXMLNode(QDomNode node, std::shared_ptr<const xmldoc_detail::Options> options)
        : m_node(std::move(node)), m_options(std::move(options))
    {
    }
    void CheckNotNull() const;

    QDomNode m_node;
    std::shared_ptr<const xmldoc_detail::Options> m_options;
};

class TXMLNodeList {
public:
    int Count() const;
    // The child at that position; EXMLDocError when out of range.
    TXMLNode Nodes(int index) const;
    TXMLNode operator[](int index) const { return Nodes(index); }
    // The first child element of that name. Missing: appended empty with
    // NodeAutoCreate, else EXMLDocError ("Node \"name\" not found").
    TXMLNode Nodes(const QString &name) const;
    TXMLNode operator[](const QString &name) const { return Nodes(name); }
    // The first child element of that name, or a null node.
    TXMLNode FindNode(const QString &name) const;
    TXMLNode First() const;
    TXMLNode Last() const;
    int IndexOf(const TXMLNode &node) const;
    int IndexOf(const QString &name) const;
    // Appends a new element.
    TXMLNode Add(const QString &name) const;
    void Delete(int index) const;
    // Removes the first child element of that name; answers whether it was there.
    bool Delete(const QString &name) const;
    void Clear() const;

private:
    friend class TXMLNode;
    friend class TXMLDocument;
    TXMLNodeList(QDomNode parent, std::shared_ptr<const xmldoc_detail::Options> options)
        : m_parent(std::move(parent)), m_options(std::move(options))
    {
    }
    TXMLNode Wrap(const QDomNode &node) const { return TXMLNode(node, m_options); }

    QDomNode m_parent;
    std::shared_ptr<const xmldoc_detail::Options> m_options;
};

class TXMLDocument {
public:
    TXMLDocument();
    ~TXMLDocument();
    TXMLDocument(const TXMLDocument &) = delete;
    TXMLDocument &operator=(const TXMLDocument &) = delete;

    // --- loading: each replaces the document and makes it active ----------
    void LoadFromXML(const QString &text);
    // Bytes honour the XML declaration's encoding (default UTF-8).
    void LoadFromBytes(const QByteArray &bytes);
    // EXMLDocError when the file cannot be read.
    void LoadFromFile(const QString &fileName);

    // --- saving ------------------------------------------------------------
    // Indent: spaces per level; -1 writes the nodes without added layout.
    QString SaveToXML(int indent = 2) const;
    // Encoded as the XML declaration says (UTF-8 without one).
    QByteArray SaveToBytes(int indent = 2) const;
    // Atomically; EXMLDocError when it cannot be written.
    void SaveToFile(const QString &fileName, int indent = 2) const;

    // --- state ---------------------------------------------------------------
    // Activating an inactive document gives an empty DOM; deactivating drops
    // the DOM.
    bool Active() const { return m_active; }
    void SetActive(bool active);
    // No document element.
    bool IsEmptyDoc() const;
    bool NodeAutoCreate() const { return m_options->nodeAutoCreate; }
    void SetNodeAutoCreate(bool on);

    // --- content -------------------------------------------------------------
    // Null when the document has none. Needs an active document.
    TXMLNode DocumentElement() const;
    // Creates the document element (replacing the old one) and returns it.
    TXMLNode SetDocumentElement(const QString &name);
    // The document's top-level nodes (declaration, comments, root).
    TXMLNodeList ChildNodes() const;
    // A new element not yet in the tree; attach it with the DOM if needed.
    TXMLNode CreateElement(const QString &name);

    QDomDocument &DomDocument() { return m_doc; }

private:
    void CheckActive() const;
    void Parse(const QByteArray *bytes, const QString *text);

    QDomDocument m_doc;
    bool m_active = false;
    std::shared_ptr<xmldoc_detail::Options> m_options;
};
