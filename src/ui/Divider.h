#pragma once

#include <QWidget>

// A thin separator across the full width, with optional space above and below it.
class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(int verticalPadding = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_padding;
};
