// The debugger window's Video page (see debugger_video_page.h). For now a placeholder that says the page is coming;
// the window already places it among its tabs.
#include "frontend/debugger_video_page.h"

#include <QFont>
#include <QLabel>

QWidget* dbg_video_create(QWidget* parent, colecodebug* debugger, const QFont& font, const QFont& fixed) {
    (void)debugger;
    (void)fixed;
    auto* page = new QLabel(QStringLiteral("The video page is not built yet."), parent);
    page->setFont(font);
    page->setAlignment(Qt::AlignCenter);
    return page;
}

void dbg_video_refresh(QWidget* page, bool force) {
    (void)page;
    (void)force;
}

void dbg_video_fonts(QWidget* page, const QFont& font, const QFont& fixed) {
    (void)fixed;
    if (page) page->setFont(font);
}
