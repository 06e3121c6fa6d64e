// A small application with text fields for the accessibility tests, steered line by line on
// standard input; it answers each command with "ok" (or "error") on standard output.
//
//   focus NAME               give NAME the keyboard focus
//   text NAME TEXT...        set NAME's text (TEXT may be empty)
//   select NAME START LENGTH select in NAME, positions in UTF-16 units
//   cursor NAME POSITION     put NAME's caret at POSITION, no selection
//
//   reads                    answers "reads N": how often "leaky" was asked for its text
//
// NAME is "plain", "other" (two ordinary fields), "secret" (a password field) or "leaky": a
// password field that, unlike Qt's own, hands its text to anyone who asks, so a test can tell
// whether a reader respected the role. Once its window is active it prints "ready".
#include <QAccessibleWidget>
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

void answer(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int leakyReads = 0;

class LeakyPasswordAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LeakyPasswordAccessible(QLineEdit *field)
        : QAccessibleWidget(field, QAccessible::EditableText)
    {
    }
    QLineEdit *field() const { return static_cast<QLineEdit *>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.passwordEdit = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? text(0, characterCount()) : QAccessibleWidget::text(t);
    }

    void selection(int, int *start, int *end) const override
    {
        *start = field()->selectionStart();
        *end = *start + int(field()->selectedText().size());
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        ++leakyReads;
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(field()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }
};

QAccessibleInterface *leakyFactory(const QString &, QObject *object)
{
    auto *field = qobject_cast<QLineEdit *>(object);
    if (field && field->objectName() == QLatin1String("leaky"))
        return new LeakyPasswordAccessible(field);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QAccessible::installFactory(leakyFactory);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Field app"));
    auto *layout = new QVBoxLayout(&window);
    QHash<QString, QLineEdit *> fields;
    for (const char *name : { "other", "plain", "secret", "leaky" }) {
        auto *field = new QLineEdit(&window);
        field->setObjectName(QLatin1String(name));
        field->setAccessibleName(QLatin1String(name));
        layout->addWidget(field);
        fields.insert(QLatin1String(name), field);
    }
    fields.value(QStringLiteral("secret"))->setEchoMode(QLineEdit::Password);
    fields.value(QStringLiteral("other"))->setFocus();
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    window.raise();

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, &window, [&] {
        if (!window.isActiveWindow())
            return;
        readiness.stop();
        answer("ready");
    });
    readiness.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffer;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        buffer.append(chunk, n);
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            const QStringList words = line.split(QLatin1Char(' '));
            QLineEdit *field = fields.value(words.value(1));
            const QString command = words.value(0);
            if (command == QLatin1String("reads")) {
                answer(QByteArray("reads " + QByteArray::number(leakyReads)).constData());
            } else if (!field) {
                answer("error");
            } else if (command == QLatin1String("focus")) {
                field->setFocus();
                answer("ok");
            } else if (command == QLatin1String("text")) {
                field->setText(line.section(QLatin1Char(' '), 2));
                answer("ok");
            } else if (command == QLatin1String("select") && words.size() == 4) {
                field->setSelection(words.at(2).toInt(), words.at(3).toInt());
                answer("ok");
            } else if (command == QLatin1String("cursor") && words.size() == 3) {
                field->setCursorPosition(words.at(2).toInt());
                answer("ok");
            } else {
                answer("error");
            }
        }
    });
    return app.exec();
}
