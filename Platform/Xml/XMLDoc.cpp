/*
 * Wraps QtXml's DOM in light handles. A TXMLDocument holds one QDomDocument and one options
 * object; the nodes and lists it hands out carry a QDomNode plus a shared pointer to those same
 * options, so switching auto-creation on the document also changes handles already given out.
 * Text, bytes and files are loaded through Parse, which swaps in a new DOM or drops the old one on
 * an error. Saving runs from SaveToXML through SaveToBytes to SaveToFile, each step building on
 * the one before. Failures are raised as EXMLDocError or its parse variant.
 */
#include "Platform/Xml/XMLDoc.h"

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTextStream>

EDOMParseError::EDOMParseError(const QString &reason, int line, int column)
    : EXMLDocError(QStringLiteral("%1\r\nLine: %2\r\nColumn: %3").arg(reason).arg(line).arg(column)),
      m_reason(reason),
      m_line(line),
      m_column(column)
{
}

namespace {

// The DOM standard gives a document node no owner document, so a document is returned as itself.
// SetText and Add can then create nodes without caring which kind of parent they hold.
QDomDocument OwnerOf(const QDomNode &node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

bool IsTextLike(const QDomNode &node) { return node.isText() || node.isCDATASection(); }

QString SaveNode(const QDomNode &node, int indent)
{
    QString out;
    QTextStream stream(&out);
    node.save(stream, indent);
    return out;
}

// The encoding named in an "<?xml ...?>" declaration's data, or empty.
QString DeclaredEncoding(const QDomDocument &doc)
{
    // The DOM keeps the declaration as a top-level processing instruction with the target "xml".
    // Data such as version="1.0" encoding="windows-1251" yields windows-1251; a declaration
    // without an encoding yields an empty string, which SaveToBytes treats as UTF-8.
    for (QDomNode n = doc.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isProcessingInstruction())
            continue;
        const QDomProcessingInstruction pi = n.toProcessingInstruction();
        if (pi.target() != QLatin1String("xml"))
            continue;
        static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const QRegularExpressionMatch m = re.match(pi.data());
        return m.hasMatch() ? m.captured(1) : QString();
    }
    return QString();
}

} // namespace

// --- TXMLNode ----------------------------------------------------------------

void TXMLNode::CheckNotNull() const
{
    if (m_node.isNull())
        throw EXMLDocError(QStringLiteral("The XML node is empty"));
}

TNodeType TXMLNode::NodeType() const
{
    CheckNotNull();
    // The enum uses the DOM's numbers, so a value from 1 to 12 converts by a plain cast. QtXml
    // also has kinds of its own above that range, and those come out as ntReserved.
    const int type = static_cast<int>(m_node.nodeType());
    if (type >= static_cast<int>(TNodeType::ntElement) && type <= static_cast<int>(TNodeType::ntNotation))
        return static_cast<TNodeType>(type);
    return TNodeType::ntReserved;
}

QString TXMLNode::NodeName() const
{
    CheckNotNull();
    return m_node.nodeName();
}

QString TXMLNode::NodeValue() const
{
    CheckNotNull();
    return m_node.isElement() ? QString() : m_node.nodeValue();
}

bool TXMLNode::IsTextElement() const
{
    CheckNotNull();
    // The count covers every kind of child: an element holding a text and a comment has two
    // children and is no text element, so Text raises for it.
    const QDomNodeList children = m_node.childNodes();
    return m_node.isElement() && children.count() == 1 && IsTextLike(children.item(0));
}

bool TXMLNode::HasChildNodes() const
{
    CheckNotNull();
    return m_node.hasChildNodes();
}

QString TXMLNode::Text() const
{
    CheckNotNull();
    if (!m_node.isElement())
        return m_node.isDocument() ? QString() : m_node.nodeValue();
    // An element without children has to be answered before the IsTextElement test, which is false
    // for it and would end in the exception below.
    if (!m_node.hasChildNodes())
        return QString();
    if (IsTextElement())
        return m_node.firstChild().nodeValue();
    throw EXMLDocError(QStringLiteral("Element \"%1\" does not contain a single text node").arg(m_node.nodeName()));
}

void TXMLNode::SetText(const QString &text)
{
    CheckNotNull();
    if (!m_node.isElement()) {
        m_node.setNodeValue(text);
        return;
    }
    // The whole child list is checked before anything is removed, so a refused call leaves the
    // element as it was. Comments and processing instructions do not block the call; they are
    // removed with the old text.
    for (QDomNode n = m_node.firstChild(); !n.isNull(); n = n.nextSibling())
        if (n.isElement())
            throw EXMLDocError(
                QStringLiteral("Element \"%1\" holds child elements; its text cannot be set").arg(m_node.nodeName()));
    while (m_node.hasChildNodes())
        m_node.removeChild(m_node.firstChild());
    // An empty text adds no node at all. The element then has no children, and Text answers it
    // with an empty string.
    if (!text.isEmpty())
        m_node.appendChild(OwnerOf(m_node).createTextNode(text));
}

TXMLNodeList TXMLNode::ChildNodes() const
{
    CheckNotNull();
    // The list keeps the parent node and reads its children anew on each call, so it follows later
    // changes of the tree. The options travel along to every node the list wraps.
    return TXMLNodeList(m_node, m_options);
}

TXMLNode TXMLNode::FindNode(const QString &name) const { return ChildNodes().FindNode(name); }

TXMLNode TXMLNode::AddChild(const QString &name) { return ChildNodes().Add(name); }

TXMLNode TXMLNode::ParentNode() const
{
    CheckNotNull();
    return TXMLNode(m_node.parentNode(), m_options);
}

TXMLNode TXMLNode::NextSibling() const
{
    CheckNotNull();
    return TXMLNode(m_node.nextSibling(), m_options);
}

TXMLNode TXMLNode::PreviousSibling() const
{
    CheckNotNull();
    return TXMLNode(m_node.previousSibling(), m_options);
}

bool TXMLNode::HasAttribute(const QString &name) const
{
    // Raises for a null handle, while a node that is no element simply has no attributes.
    // Attributes and AttributeText rely on this check before they convert the node to an element.
    CheckNotNull();
    return m_node.isElement() && m_node.toElement().hasAttribute(name);
}

QVariant TXMLNode::Attributes(const QString &name) const
{
    if (!HasAttribute(name))
        return QVariant();
    return QVariant(m_node.toElement().attribute(name));
}

QString TXMLNode::AttributeText(const QString &name, const QString &defaultValue) const
{
    return HasAttribute(name) ? m_node.toElement().attribute(name) : defaultValue;
}

void TXMLNode::SetAttribute(const QString &name, const QString &value)
{
    CheckNotNull();
    // Setting raises on a node that cannot carry the value, since the data would otherwise be lost
    // silently; RemoveAttribute ignores such a node because there is nothing to remove.
    if (!m_node.isElement())
        throw EXMLDocError(QStringLiteral("Only elements carry attributes"));
    m_node.toElement().setAttribute(name, value);
}

void TXMLNode::RemoveAttribute(const QString &name)
{
    CheckNotNull();
    if (m_node.isElement())
        m_node.toElement().removeAttribute(name);
}

QStringList TXMLNode::AttributeNames() const
{
    CheckNotNull();
    QStringList names;
    const QDomNamedNodeMap attributes = m_node.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        names.append(attributes.item(i).nodeName());
    return names;
}

QString TXMLNode::XML() const
{
    CheckNotNull();
    return SaveNode(m_node, -1);
}

// --- TXMLNodeList -------------------------------------------------------------

int TXMLNodeList::Count() const { return m_parent.childNodes().count(); }

TXMLNode TXMLNodeList::Nodes(int index) const
{
    const QDomNodeList children = m_parent.childNodes();
    // The position counts all children, text and comments included, and not just elements. Both
    // IndexOf variants count the same way, so their results can be passed here.
    if (index < 0 || index >= children.count())
        throw EXMLDocError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return Wrap(children.item(index));
}

TXMLNode TXMLNodeList::Nodes(const QString &name) const
{
    TXMLNode found = FindNode(name);
    if (!found.IsNull())
        return found;
    // With auto-creation this lookup changes the tree. Add's own rules still hold: on a document
    // whose root is "A", asking for "B" raises, because a second document element cannot be
    // appended.
    if (m_options && m_options->nodeAutoCreate)
        return Add(name);
    throw EXMLDocError(QStringLiteral("Node \"%1\" not found").arg(name));
}

TXMLNode TXMLNodeList::FindNode(const QString &name) const { return Wrap(m_parent.firstChildElement(name)); }

TXMLNode TXMLNodeList::First() const { return Wrap(m_parent.firstChild()); }

TXMLNode TXMLNodeList::Last() const { return Wrap(m_parent.lastChild()); }

int TXMLNodeList::IndexOf(const TXMLNode &node) const
{
    int i = 0;
    // QDomNode's comparison tests whether both handles refer to the same node, not whether their
    // content is alike. A null handle or a node of another parent therefore gives -1.
    for (QDomNode n = m_parent.firstChild(); !n.isNull(); n = n.nextSibling(), ++i)
        if (n == node.m_node)
            return i;
    return -1;
}

int TXMLNodeList::IndexOf(const QString &name) const
{
    int i = 0;
    // The counter also moves over nodes that are not elements: in an element holding a text
    // followed by "b", the index of "b" is 1. With duplicates the first one wins.
    for (QDomNode n = m_parent.firstChild(); !n.isNull(); n = n.nextSibling(), ++i)
        if (n.isElement() && n.nodeName() == name)
            return i;
    return -1;
}

TXMLNode TXMLNodeList::Add(const QString &name) const
{
    if (!m_parent.isElement() && !m_parent.isDocument())
        throw EXMLDocError(QStringLiteral("Only elements and documents hold child elements"));
    // A document holds a single root element, so a second one is refused here. SetDocumentElement
    // is the call that replaces an existing root.
    if (m_parent.isDocument() && !m_parent.toDocument().documentElement().isNull())
        throw EXMLDocError(QStringLiteral("The XML document already has a document element"));
    // The method is const but removing or appending needs a non-const QDomNode. A copy of the
    // handle refers to the same node, so the change lands in the real tree.
    QDomNode parent = m_parent;
    QDomElement element = OwnerOf(parent).createElement(name);
    if (element.isNull())
        throw EXMLDocError(QStringLiteral("\"%1\" is not a valid element name").arg(name));
    parent.appendChild(element);
    return Wrap(element);
}

void TXMLNodeList::Delete(int index) const
{
    QDomNode parent = m_parent;
    // Nodes does the range check and raises for a bad index, so nothing is removed in that case.
    parent.removeChild(Nodes(index).m_node);
}

bool TXMLNodeList::Delete(const QString &name) const
{
    const TXMLNode node = FindNode(name);
    if (node.IsNull())
        return false;
    QDomNode parent = m_parent;
    parent.removeChild(node.m_node);
    return true;
}

void TXMLNodeList::Clear() const
{
    QDomNode parent = m_parent;
    while (parent.hasChildNodes())
        parent.removeChild(parent.firstChild());
}

// --- TXMLDocument ---------------------------------------------------------------

TXMLDocument::TXMLDocument() : m_options(std::make_shared<xmldoc_detail::Options>()) {}

TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::Parse(const QByteArray *bytes, const QString *text)
{
    // Exactly one of the two pointers is set by the callers: bytes let the parser follow the
    // declared encoding, while text is already decoded. Parsing goes into a local document, with
    // namespace processing off, so tag names keep their prefixes as written.
    QDomDocument doc;
    QString reason;
    int line = 0;
    int column = 0;
    const bool ok = bytes ? doc.setContent(*bytes, false, &reason, &line, &column)
                          : doc.setContent(*text, false, &reason, &line, &column);
    if (!ok) {
        // A failed load does not bring back the previous content: the document ends up empty and
        // inactive before the exception leaves, and a later DocumentElement call raises as well.
        m_doc = QDomDocument();
        m_active = false;
        throw EDOMParseError(reason, line, column);
    }
    m_doc = doc;
    m_active = true;
}

void TXMLDocument::LoadFromXML(const QString &text) { Parse(nullptr, &text); }

void TXMLDocument::LoadFromBytes(const QByteArray &bytes) { Parse(&bytes, nullptr); }

void TXMLDocument::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EXMLDocError(QStringLiteral("Cannot read the XML file %1: %2").arg(fileName, file.errorString()));
    LoadFromBytes(file.readAll());
}

QString TXMLDocument::SaveToXML(int indent) const
{
    CheckActive();
    // The DOM's document writer complains about encodings it does not know
    // (windows-1251) even though only text is asked for, so the declaration
    // is written here and the rest by the DOM.
    QDomDocument copy = m_doc.cloneNode(true).toDocument();
    QString declaration;
    for (QDomNode n = copy.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isProcessingInstruction() && n.toProcessingInstruction().target() == QLatin1String("xml")) {
            declaration = QStringLiteral("<?xml %1?>\n").arg(n.toProcessingInstruction().data());
            // Removed from the deep copy only; QDomDocument handles share their tree, so without
            // the clone this would strip the declaration from the live document. The loop must
            // stop here, because the removed node no longer has a sibling to go on to.
            copy.removeChild(n);
            break;
        }
    }
    return declaration + copy.toString(indent);
}

QByteArray TXMLDocument::SaveToBytes(int indent) const
{
    const QString text = SaveToXML(indent);
    // Read from m_doc because the text was built from a copy that lost its declaration node. The
    // name decides the bytes, so text and declaration stay in agreement.
    const QString encoding = DeclaredEncoding(m_doc);
    if (encoding.isEmpty() || encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return text.toUtf8();
    QStringEncoder encoder(encoding.toLatin1().constData());
    if (!encoder.isValid())
        throw EXMLDocError(QStringLiteral("Unsupported XML encoding \"%1\"").arg(encoding));
    // encode returns a lazy result, and storing it in a QByteArray runs the conversion. The error
    // flag is meaningful only after this line; it is set, for instance, when a character does not
    // exist in the declared encoding.
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        throw EXMLDocError(QStringLiteral("The XML text cannot be written in the encoding \"%1\"").arg(encoding));
    return bytes;
}

void TXMLDocument::SaveToFile(const QString &fileName, int indent) const
{
    const QByteArray bytes = SaveToBytes(indent);
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and commit renames it over the target. When any of the
    // three steps fails, the previous file stays in place. The encoding was finished beforehand,
    // so an encoding error never opens the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EXMLDocError(QStringLiteral("Cannot write the XML file %1: %2").arg(fileName, file.errorString()));
}

void TXMLDocument::SetActive(bool active)
{
    // Activating an active document must not lose its content, so an unchanged state returns
    // before the DOM is replaced.
    if (active == m_active)
        return;
    m_doc = QDomDocument();
    m_active = active;
}

bool TXMLDocument::IsEmptyDoc() const { return !m_active || m_doc.documentElement().isNull(); }

void TXMLDocument::SetNodeAutoCreate(bool on) { m_options->nodeAutoCreate = on; }

void TXMLDocument::CheckActive() const
{
    if (!m_active)
        throw EXMLDocError(QStringLiteral("The XML document is not active"));
}

TXMLNode TXMLDocument::DocumentElement() const
{
    CheckActive();
    return TXMLNode(m_doc.documentElement(), m_options);
}

TXMLNode TXMLDocument::SetDocumentElement(const QString &name)
{
    CheckActive();
    // The old root is looked up first, and the new element is created and checked before the tree
    // is touched. Replacing in place keeps the position of the root among top-level comments and
    // instructions.
    QDomElement old = m_doc.documentElement();
    QDomElement element = m_doc.createElement(name);
    if (element.isNull())
        throw EXMLDocError(QStringLiteral("\"%1\" is not a valid element name").arg(name));
    if (old.isNull())
        m_doc.appendChild(element);
    else
        m_doc.replaceChild(element, old);
    return TXMLNode(element, m_options);
}

TXMLNodeList TXMLDocument::ChildNodes() const
{
    CheckActive();
    return TXMLNodeList(m_doc, m_options);
}

TXMLNode TXMLDocument::CreateElement(const QString &name)
{
    CheckActive();
    return TXMLNode(m_doc.createElement(name), m_options);
}
