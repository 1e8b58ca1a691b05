#include "Quillet/Editor/CanvasView.h"

#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/Geometry.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QTextBoundaryFinder>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTextLength, "canvas")

// Keys, the text of the layer being edited, the Ctrl key equivalents and the context menu.
//
// Ctrl is the command modifier (key equivalents, caret jumps, keys left to the parent); Alt and
// Meta only turn a key into typing. Keypad and group-switch flags never take part in a comparison.

namespace {

constexpr Qt::KeyboardModifiers kReadModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
constexpr double kCropMinimum = 10;

Qt::KeyboardModifiers readModifiers(const QKeyEvent *event)
{
    return event->modifiers() & kReadModifiers;
}

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The character boundaries of `text` as a text layer counts them: grapheme clusters, with every
// line feed a character of its own. From 0 to text.size().
QList<qsizetype> characterBoundaries(const QString &text)
{
    QList<qsizetype> boundaries { 0 };
    qsizetype lineStart = 0;
    while (true) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = text.size();
        if (lineEnd > lineStart) {
            const QString line = text.mid(lineStart, lineEnd - lineStart);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
            for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
                boundaries.append(lineStart + at);
        }
        if (last)
            break;
        boundaries.append(lineEnd + 1);
        lineStart = lineEnd + 1;
    }
    return boundaries;
}

// The characters of `text`, each given as its text.
QStringList characters(const QString &text)
{
    const QList<qsizetype> boundaries = characterBoundaries(text);
    QStringList result;
    for (qsizetype i = 0; i + 1 < boundaries.size(); ++i)
        result.append(text.mid(boundaries[i], boundaries[i + 1] - boundaries[i]));
    return result;
}

// A letter, a number, punctuation or a symbol, judged by the character's first code point; a
// space or, where `anyWhitespace`, any white space. Control characters never pass.
bool isTypable(const QString &text, bool anyWhitespace)
{
    if (text.isEmpty())
        return false;
    for (const QString &character : characters(text)) {
        const char32_t first = character.toUcs4().value(0);
        if (QChar::isLetter(first) || QChar::isNumber(first) || QChar::isPunct(first)
            || QChar::isSymbol(first))
            continue;
        if (first == U' ' || (anyWhitespace && QChar::isSpace(first)))
            continue;
        return false;
    }
    return true;
}

// The key's character regardless of modifiers, so a press and its release compare equal: the
// letter of a letter key whatever the modifiers, else the typed text when it is printable.
std::optional<QString> charactersIgnoringModifiers(const QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    const QString text = event->text();
    if (!text.isEmpty() && isTypable(text, true) && !text.at(0).isSpace())
        return text.toLower();
    if (key == Qt::Key_Space)
        return QStringLiteral(" ");
    const char32_t code = char32_t(key);
    if (key > 0x20 && key < 0x110000 && QChar::isPrint(code))
        return QString::fromUcs4(&code, 1).toLower();
    return std::nullopt;
}

std::optional<EditorTool> toolForKey(QChar key)
{
    switch (key.unicode()) {
    case u'a':
        return EditorTool::arrow;
    case u't':
        return EditorTool::text;
    case u'b':
        return EditorTool::blur;
    case u'r':
        return EditorTool::rect;
    case u'e':
        return EditorTool::ellipse;
    case u'l':
        return EditorTool::line;
    case u'p':
        return EditorTool::pen;
    case u'h':
        return EditorTool::highlighter;
    case u'c':
        return EditorTool::crop;
    case u'n':
        return EditorTool::numberedStamp;
    case u'x':
        return EditorTool::pixelate;
    case u'd':
        return EditorTool::redact;
    case u'g':
        return EditorTool::grabText;
    case u'o':
        return EditorTool::spotlight;
    case u'v':
    case u's':
        return EditorTool::select;
    default:
        return std::nullopt;
    }
}

} // namespace

// --- Key dispatch ---

void CanvasView::keyPressEvent(QKeyEvent *event)
{
    keyDown(event);
}

void CanvasView::keyReleaseEvent(QKeyEvent *event)
{
    keyUp(event);
}

bool CanvasView::focusNextPrevChild(bool next)
{
    if (m_editingTextLayer)
        return false;
    return QWidget::focusNextPrevChild(next);
}

void CanvasView::switchToolFromKey(EditorTool tool)
{
    setTool(tool);
    if (onToolChanged)
        onToolChanged(tool);
}

void CanvasView::keyDown(QKeyEvent *event)
{
    event->accept();
    if (m_editingTextLayer) {
        routeTextEditingKey(event, m_editingTextLayer);
        return;
    }
    const int key = event->key();

    if (autoRedactKeyDown(event))
        return;

    if (m_tool == EditorTool::crop && m_cropRect) {
        if (isReturn(key)) {
            const QRectF rect = *m_cropRect;
            if (rect.width() >= kCropMinimum && rect.height() >= kCropMinimum)
                applyCrop(rect);
            m_cropRect.reset();
            m_cropDrag = CropDragNone {};
            update();
            return;
        }
        if (key == Qt::Key_Escape) {
            m_cropRect = imageRect();
            m_cropDrag = CropDragNone {};
            update();
            return;
        }
    }

    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        removeSelected();
        return;
    }

    if (key == Qt::Key_Escape) {
        setSelection(nullptr);
        exitTextEditing();
        update();
        return;
    }

    if (m_selection) {
        if (const auto delta = nudgeDelta(event)) {
            nudgeAllSelected(*delta);
            return;
        }
    }

    const auto typing = [&] {
        const QString text = event->text();
        if (!isTypable(text, false)) {
            QWidget::keyPressEvent(event);
            return;
        }
        createTextLayerFromTyping(text);
    };

    const Qt::KeyboardModifiers modifiers = readModifiers(event);
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        if (command)
            QWidget::keyPressEvent(event);
        else
            typing();
        return;
    }
    if (command) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::MetaModifier)) {
        typing();
        return;
    }

    const std::optional<QString> pressed = charactersIgnoringModifiers(event);
    if (!pressed || TextLayer::characterCount(*pressed) != 1) {
        typing();
        return;
    }
    // X11 repeats a held key as release and press pairs with one time stamp. Qt flags the pair
    // only when both are queued by the time it reads the release, which a busy machine can miss;
    // the time stamp still tells, and the spring picks up where it was.
    bool repeated = event->isAutoRepeat();
    if (!repeated && m_springRelease && m_springRelease->key == *pressed && event->timestamp() != 0
        && m_springRelease->timestamp == event->timestamp()) {
        repeated = true;
        m_springKeyChar = m_springRelease->key;
        m_springPriorTool = m_springRelease->priorTool;
        m_springKeyDownAt = m_springRelease->downAt;
    }
    m_springRelease.reset();
    if (!repeated) {
        m_springKeyChar = *pressed;
        m_springPriorTool = m_tool;
        m_springKeyDownAt = std::chrono::steady_clock::now();
    }

    // Key repeats switch again, as the first press did.
    const QChar letter = pressed->size() == 1 ? pressed->at(0) : QChar();
    if (letter == u'm') {
        if (m_tool == EditorTool::stamp) {
            assignCurrentStampGlyph(next(m_currentStampGlyph));
            update();
        } else {
            switchToolFromKey(EditorTool::stamp);
        }
        return;
    }
    if (letter == u'u') {
        if (onInvokeAutoRedact)
            onInvokeAutoRedact();
        return;
    }
    if (const auto tool = toolForKey(letter)) {
        switchToolFromKey(*tool);
        return;
    }
    typing();
}

void CanvasView::keyUp(QKeyEvent *event)
{
    // X11 repeats a held key as release and press pairs; only the last release is the real one.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const std::optional<QString> released = charactersIgnoringModifiers(event);
    if (!released || !m_springKeyChar || *released != *m_springKeyChar) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    m_springRelease = SpringRelease { *m_springKeyChar, m_springPriorTool, m_springKeyDownAt,
        event->timestamp() };
    const std::chrono::duration<double> held = std::chrono::steady_clock::now() - m_springKeyDownAt;
    if (held.count() >= m_springHoldThreshold && m_springPriorTool && *m_springPriorTool != m_tool)
        switchToolFromKey(*m_springPriorTool);
    m_springKeyChar.reset();
    m_springPriorTool.reset();
}

std::optional<QPointF> CanvasView::nudgeDelta(const QKeyEvent *event)
{
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        return QPointF(-step, 0);
    case Qt::Key_Right:
        return QPointF(step, 0);
    case Qt::Key_Down:
        return QPointF(0, -step);
    case Qt::Key_Up:
        return QPointF(0, step);
    default:
        return std::nullopt;
    }
}

// --- Text editing ---

std::shared_ptr<TextLayer> CanvasView::makeTextLayer(QPointF origin, const QString &text) const
{
    auto layer = std::make_shared<TextLayer>(origin, text);
    layer->textColor = m_currentStrokeColor;
    layer->fontSize = m_currentTextFontSize;
    layer->haloEnabled = m_currentTextHaloEnabled;
    layer->haloColor = m_currentTextHaloColor;
    return layer;
}

void CanvasView::createTextLayerFromTyping(const QString &initial)
{
    const QPointF origin = m_lastClickPoint.value_or(cg::mid(effectiveCanvasRect()));
    auto layer = makeTextLayer(origin, initial);
    addLayer(layer);
    setSelection(layer);
    setEditingTextLayer(layer);
    layer->drawEditingCursor = true;
    if (m_tool != EditorTool::text)
        switchToolFromKey(EditorTool::text);
    update();
}

void CanvasView::routeTextEditingKey(QKeyEvent *event, const std::shared_ptr<TextLayer> &target)
{
    event->accept();
    if (!target)
        return;
    TextLayer &layer = *target;
    const QList<qsizetype> boundaries = characterBoundaries(layer.text);
    const qsizetype n = boundaries.size() - 1;
    const qsizetype i = std::clamp<qsizetype>(layer.cursorIndex, 0, n);
    const Qt::KeyboardModifiers modifiers = readModifiers(event);
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const auto moveCaret = [&](qsizetype to) {
        layer.cursorIndex = to;
        update();
    };

    switch (event->key()) {
    case Qt::Key_Escape:
        commitTextEditing();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers.testFlag(Qt::ShiftModifier))
            insertText(QStringLiteral("\n"), target);
        else
            commitTextEditing();
        return;
    case Qt::Key_Right:
        moveCaret(command ? n : std::min(i + 1, n));
        return;
    case Qt::Key_Down:
        layer.moveCursorVertically(1);
        update();
        return;
    case Qt::Key_Up:
        layer.moveCursorVertically(-1);
        update();
        return;
    case Qt::Key_Home:
        moveCaret(0);
        return;
    case Qt::Key_End:
        moveCaret(n);
        return;
    case Qt::Key_Left:
        moveCaret(command ? 0 : std::max<qsizetype>(i - 1, 0));
        return;
    case Qt::Key_Backspace:
        if (i >= 1) {
            layer.text.remove(boundaries[i - 1], boundaries[i] - boundaries[i - 1]);
            layer.cursorIndex = i - 1;
            mutated();
        }
        return;
    case Qt::Key_Delete:
        if (i < n) {
            layer.text.remove(boundaries[i], boundaries[i + 1] - boundaries[i]);
            layer.cursorIndex = i;
            mutated();
        }
        return;
    default:
        break;
    }
    if (command)
        return;
    const QString text = event->text();
    if (isTypable(text, true))
        insertText(text, target);
}

void CanvasView::insertText(const QString &text, const std::shared_ptr<TextLayer> &into)
{
    if (!into)
        return;
    // A longer text would not read back whole from the note's file.
    if (into->text.size() + text.size() > LayerCodec::kMaximumTextLength) {
        qCWarning(lcTextLength) << "a text is as long as a note keeps:" << into->text.size()
                                << "characters";
        return;
    }
    const QList<qsizetype> boundaries = characterBoundaries(into->text);
    const qsizetype i = std::clamp<qsizetype>(into->cursorIndex, 0, boundaries.size() - 1);
    const qsizetype offset = boundaries[i];
    into->text.insert(offset, text);
    // Counted in the new text: a combining mark typed after a letter joins that letter.
    into->cursorIndex = TextLayer::characterCount(into->text.left(offset + text.size()));
    mutated();
}

void CanvasView::commitTextEditing()
{
    const std::shared_ptr<TextLayer> layer = m_editingTextLayer;
    if (!layer)
        return;
    // Editing ends before the layer goes, so the removal's own selection change finds none.
    layer->drawEditingCursor = false;
    setEditingTextLayer(nullptr);
    if (layer->text.isEmpty()) {
        const QUuid id = layer->id();
        const auto present = [&] {
            return std::any_of(m_layers.begin(), m_layers.end(),
                [&](const auto &each) { return each->id() == id; });
        };
        // A text layer that was added and never written is no edit at all: when the newest step
        // is its addition, take that step back instead of recording a removal, so neither undo
        // nor redo brings an empty layer back.
        if (present() && m_layers.back()->id() == id && m_undoManager && m_undoManager->canUndo()
            && m_undoManager->undoActionName() == tr("Add Annotation"))
            m_undoManager->retractLastUndo();
        if (present())
            removeLayer(layer);
    }
    update();
    // A text placed beside the canvas was shown in live growth; the committed margin takes over.
    if (!m_dragLayer && !m_inProgressLayer)
        endLiveGrowth();
    expandIfNeeded();
}

bool CanvasView::textEditingMouseDown(QPointF p, int clickCount)
{
    if (m_editingTextLayer && !cg::contains(m_editingTextLayer->bounds(), p)) {
        commitTextEditing();
        // The commit dropped the live growth; a press beside the canvas needs its own again.
        if (toolCanStartOutsideCanvas() && !cg::contains(effectiveCanvasRect(), p))
            growLiveIfNeeded(p, true);
    }
    if (const std::shared_ptr<TextLayer> editing = m_editingTextLayer) {
        editing->cursorIndex = editing->characterIndex(p);
        update();
        return true;
    }
    // The preview and the rectangle tools take every press before a double-click is looked at.
    if (m_autoRedactActive || m_tool == EditorTool::crop || m_tool == EditorTool::grabText)
        return false;
    if (clickCount != 2)
        return false;
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        auto text = std::dynamic_pointer_cast<TextLayer>(*it);
        if (!text || !text->hitTest(p))
            continue;
        setSelection(text);
        text->cursorIndex = text->characterIndex(p);
        setEditingTextLayer(text);
        text->drawEditingCursor = true;
        return true;
    }
    return false;
}

// --- Key equivalents ---

void CanvasView::installKeyEquivalents(QWidget *window)
{
    if (!window)
        return;
    std::erase_if(m_keyEquivalentWindows, [](const QPointer<QWidget> &each) { return !each; });
    if (std::any_of(m_keyEquivalentWindows.begin(), m_keyEquivalentWindows.end(),
            [&](const QPointer<QWidget> &each) { return each == window; }))
        return;
    m_keyEquivalentWindows.emplace_back(window);

    struct Row
    {
        KeyEquivalent equivalent;
        QList<QKeySequence> keys;
    };
    const Row rows[] = {
        { KeyEquivalent::zoomIn,
            { QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus) } },
        { KeyEquivalent::zoomOut, { QKeySequence(Qt::CTRL | Qt::Key_Minus) } },
        { KeyEquivalent::zoomReset, { QKeySequence(Qt::CTRL | Qt::Key_0) } },
        { KeyEquivalent::paste, { QKeySequence(Qt::CTRL | Qt::Key_V) } },
        { KeyEquivalent::undo, { QKeySequence(Qt::CTRL | Qt::Key_Z) } },
        { KeyEquivalent::redo, { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) } },
        { KeyEquivalent::copy, { QKeySequence(Qt::CTRL | Qt::Key_C) } },
        { KeyEquivalent::save, { QKeySequence(Qt::CTRL | Qt::Key_S) } },
    };
    for (const Row &row : rows) {
        // Owned by the canvas, so they leave the window with it.
        auto *action = new QAction(this);
        action->setShortcuts(row.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        const KeyEquivalent equivalent = row.equivalent;
        connect(action, &QAction::triggered, this,
            [this, equivalent] { performKeyEquivalent(equivalent); });
        window->addAction(action);
    }
}

bool CanvasView::textFieldEdits() const
{
    const QWidget *focus = window() ? window()->focusWidget() : nullptr;
    // Our own text editing is not a text field; an editable field takes input-method text.
    return focus && focus != this && focus->testAttribute(Qt::WA_InputMethodEnabled);
}

bool CanvasView::performKeyEquivalent(KeyEquivalent equivalent)
{
    const auto call = [](const std::function<void()> &callback) {
        if (callback)
            callback();
        return true;
    };
    switch (equivalent) {
    case KeyEquivalent::zoomIn:
        return call(onZoomIn);
    case KeyEquivalent::zoomOut:
        return call(onZoomOut);
    case KeyEquivalent::zoomReset:
        return call(onZoomReset);
    default:
        break;
    }
    if (textFieldEdits())
        return false;
    switch (equivalent) {
    case KeyEquivalent::paste:
        return call(onPasteImage);
    case KeyEquivalent::undo:
        if (m_undoManager)
            m_undoManager->undo();
        return true;
    case KeyEquivalent::redo:
        if (m_undoManager)
            m_undoManager->redo();
        return true;
    case KeyEquivalent::copy:
        return call(onCopy);
    case KeyEquivalent::save:
        return call(onSave);
    default:
        return false;
    }
}

// --- Context menu ---

void CanvasView::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu = menuFor(canvasPoint(event->pos()));
    if (!menu) {
        event->ignore();
        return;
    }
    event->accept();
    menu->exec(event->globalPos());
}

std::unique_ptr<QMenu> CanvasView::menuFor(QPointF point)
{
    const auto handleHit = hitTopmostHandle(point);
    if (!handleHit)
        return nullptr;
    const std::shared_ptr<AnnotationLayer> hit = handleHit->layer;

    // The layer becomes the primary selection; a group it belongs to stays selected around it,
    // with the previous primary among the others and the layer itself listed once.
    if (m_selection && m_selection->id() != hit->id() && isSelected(*hit)) {
        LayerList others = m_coSelection;
        std::erase_if(others, [&](const auto &each) { return each->id() == hit->id(); });
        others.push_back(m_selection);
        setCoSelection(std::move(others));
    }
    setSelection(hit);

    std::unique_ptr<QMenu> menu;
    if (auto transformable = std::dynamic_pointer_cast<TransformableLayer>(hit)) {
        menu = buildTransformMenu(transformable);
        menu->addSeparator();
    } else {
        menu = std::make_unique<QMenu>();
        menu->setTitle(tr("Annotation"));
    }
    QAction *remove = menu->addAction(tr("Delete"));
    connect(remove, &QAction::triggered, this, [this] { deleteMenuAction(); });
    return menu;
}

std::unique_ptr<QMenu> CanvasView::buildTransformMenu(
    const std::shared_ptr<TransformableLayer> &layer)
{
    auto menu = std::make_unique<QMenu>();
    menu->setTitle(tr("Transform"));
    if (!layer)
        return menu;
    const std::weak_ptr<AnnotationLayer> represented
        = std::static_pointer_cast<AnnotationLayer>(layer);
    const auto addItem = [&](const QString &title,
                             void (CanvasView::*action)(const std::shared_ptr<AnnotationLayer> &)) {
        QAction *item = menu->addAction(title);
        connect(item, &QAction::triggered, this,
            [this, represented, action] { (this->*action)(represented.lock()); });
        return item;
    };
    if (!dynamic_cast<const TextLayer *>(layer.get())) {
        addItem(layer->flipH ? tr("Unflip Horizontal") : tr("Flip Horizontal"),
            &CanvasView::flipHorizontalMenuAction);
        addItem(layer->flipV ? tr("Unflip Vertical") : tr("Flip Vertical"),
            &CanvasView::flipVerticalMenuAction);
        menu->addSeparator();
    }
    addItem(tr("Reset Rotation"), &CanvasView::resetRotationMenuAction)
        ->setEnabled(layer->rotation != 0);
    return menu;
}
