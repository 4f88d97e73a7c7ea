// The Video page's Colours section: the VDP's 16 colours as swatches in a 4 × 4 grid, the one holding the inspected
// pixel's colour framed, and below the grid the hovered swatch's use count and role (or, with none hovered, the
// inspected pixel's colour). Everything it shows comes from the inspector tab.
// Threads: the user-interface thread only.
#pragma once

#include <QWidget>

struct colecovid_tab;

class VideoSwatches : public QWidget {
public:
    VideoSwatches(colecovid_tab* tab, QWidget* parent);

    int hovered() const { return hovered_; }
    // The text below the grid as it stands (what the panel paints).
    QString description() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int pointed_colour() const;
    void set_hovered(int swatch);

    colecovid_tab* tab_;
    int hovered_ = -1;
};
