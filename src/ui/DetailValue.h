#pragma once

#include <QLabel>

// A value of the details section (an address, a host name). A text too long for its line is
// cut short with an ellipsis rather than clipped, the whole of it in the tooltip; screen
// readers hear the whole value. Selectable values stay whole: a copy must be the real text.
// Up and Down move to the neighbouring line, as they do on every line of the menu.
class DetailValue : public QLabel
{
    Q_OBJECT
public:
    explicit DetailValue(QWidget* parent = nullptr);

    void setValue(const QString& value);
    const QString& value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showFitting();

    QString m_value;
};
