#pragma once

#include <QLabel>

class QTextLayout;

// A wrapping line of the menu (the error line, the line under the header when the status
// cannot be read): the text verbatim over as many lines as it needs. A word wider
// than the line (a key, a long path) breaks inside itself instead of running off the panel.
class ErrorLine : public QLabel
{
    Q_OBJECT
public:
    explicit ErrorLine(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines of `width`; returns their height.
    int layOut(QTextLayout& layout, int width) const;
};
