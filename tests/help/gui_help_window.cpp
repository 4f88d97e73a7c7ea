// The real help window under the offscreen platform: opening at contexts, anchors and searches, the search list and
// its highlights, links, the program-wide keys (Ctrl+Shift+H once per press, F1 only where a window asked for it), the
// window's own keys, and the Help buttons of the main window, the console log and the BIOS-needed box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <memory>

#include "frontend/fake_session.h"
#include "frontend/help_window.h"
#include "frontend/import_dialogs.h"
#include "frontend/log_window.h"
#include "frontend/main_window.h"

namespace {

int block_of(const char* name) {
    int topic = 0, block = 0;
    EXPECT_EQ(colecohelp_find(name, &topic, &block), 0) << name;
    return block;
}

// A plain top-level window that records the keys that reach it.
class KeyWindow : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class HelpWindowGui : public ::testing::Test {
protected:
    void TearDown() override { coleco_help_destroy(); }

    static void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      bool is_auto_repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), is_auto_repeat);
        QApplication::sendEvent(target, &event);
    }

    // Every character of the shown text that carries the highlight's background.
    static int highlighted_characters(HelpWindow* help) {
        int count = 0;
        for (QTextBlock block = help->text_view()->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().background().color() == QColor(248, 228, 92)) {
                    count += it.fragment().length();
                }
            }
        }
        return count;
    }
};

TEST_F(HelpWindowGui, NobiosOpensTheBiosTopicAtNeedingTheBios) {
    // A short window, so the topic does not fit and the view must scroll to the section.
    HelpWindow* help = coleco_help_show(nullptr, "main");
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    help->resize(980, 300);
    QApplication::processEvents();
    coleco_help_show(nullptr, "nobios");
    QApplication::processEvents();
    EXPECT_EQ(help->windowTitle(), "Korvane Zu ColecoVision Help");
    EXPECT_EQ(help->current_topic(), 5);
    EXPECT_EQ(help->current_block(), block_of("needing-the-bios"));
    EXPECT_EQ(help->list()->currentRow(), 5);
    // The section's heading is the first line in view, or as near the top as the end of the topic lets it come.
    QTextBrowser* view = help->text_view();
    const QTextBlock heading = view->document()->findBlock(help->block_position(help->current_block()));
    EXPECT_EQ(heading.text(), "Needing the BIOS");
    QTextCursor at_heading(heading);
    const int heading_top = view->cursorRect(at_heading).top();
    QScrollBar* scroll = view->verticalScrollBar();
    EXPECT_GT(scroll->value(), 0);
    EXPECT_TRUE(heading_top <= 8 || scroll->value() == scroll->maximum()) << heading_top;
    EXPECT_GE(heading_top, 0);
    EXPECT_LT(heading_top, view->viewport()->height());
    // An unknown name shows the first topic; the same name again only scrolls.
    coleco_help_show(nullptr, "no-such-thing");
    EXPECT_EQ(help->current_topic(), 0);
    EXPECT_EQ(help->current_block(), -1);
}

TEST_F(HelpWindowGui, ASectionInTheMiddleOfATopicComesToTheTopOfTheView) {
    HelpWindow* help = coleco_help_show(nullptr, "#default-keys");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    QTest::qWait(200);  // the layout runs in steps
    QTextCursor at_heading(help->text_view()->document()->findBlock(help->block_position(help->current_block())));
    EXPECT_EQ(at_heading.block().text(), "Default keys");
    const int heading_top = help->text_view()->cursorRect(at_heading).top();
    EXPECT_GE(heading_top, 0);
    EXPECT_LE(heading_top, 20);
    EXPECT_LT(help->text_view()->verticalScrollBar()->value(), help->text_view()->verticalScrollBar()->maximum());
}

TEST_F(HelpWindowGui, QuestionMarkSearchesListsAndHighlights) {
    HelpWindow* help = coleco_help_show(nullptr, "?gamepad");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_TRUE(help->is_search_mode());
    EXPECT_EQ(help->search_box()->text(), "gamepad");
    ASSERT_GT(help->result_count(), 1);
    EXPECT_EQ(help->list()->count(), help->result_count());
    EXPECT_EQ(help->list()->item(0)->text(), QString::fromUtf8("Gamepads · Controllers and keys"));
    EXPECT_EQ(help->current_topic(), 2);
    EXPECT_EQ(help->current_block(), block_of("gamepads"));
    EXPECT_EQ(help->highlight_query(), "gamepad");
    // The section's heading is the view's first line once the topic is laid out (the layout runs in steps), or as
    // near the top as the end of the topic lets it come.
    QTest::qWait(200);
    QTextCursor at_heading(help->text_view()->document()->findBlock(help->block_position(help->current_block())));
    EXPECT_EQ(at_heading.block().text(), "Gamepads");
    const int heading_top = help->text_view()->cursorRect(at_heading).top();
    const QScrollBar* scroll = help->text_view()->verticalScrollBar();
    EXPECT_GT(scroll->value(), 0);
    EXPECT_GE(heading_top, 0);
    EXPECT_TRUE(heading_top <= 20 || scroll->value() == scroll->maximum()) << heading_top;
    // Every occurrence of the word in the shown topic is marked, and nothing else.
    const QString text = help->text_view()->document()->toPlainText();
    EXPECT_EQ(highlighted_characters(help), text.count("gamepad", Qt::CaseInsensitive) * 7);

    // A query that matches nothing: one row saying so, which does nothing when chosen.
    help->search_box()->setText("zyxxyz");
    ASSERT_EQ(help->list()->count(), 1);
    EXPECT_EQ(help->list()->item(0)->text(), "No matches");
    help->list()->setCurrentRow(0);
    EXPECT_EQ(help->current_topic(), 2);
}

TEST_F(HelpWindowGui, EscapeReturnsToTheTopicsWithTheShownTopicSelected) {
    HelpWindow* help = coleco_help_show(nullptr, "korvlog");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    help->focus_search();
    QTest::keyClicks(help->search_box(), "web page");
    EXPECT_TRUE(help->is_search_mode());
    EXPECT_EQ(help->list()->currentRow(), -1) << "no row is selected in a fresh result list";
    QTest::keyClick(help->search_box(), Qt::Key_Return);
    EXPECT_FALSE(help->highlight_query().empty());
    const int shown = help->current_topic();
    QTest::keyClick(help->search_box(), Qt::Key_Escape);
    EXPECT_FALSE(help->is_search_mode());
    EXPECT_EQ(help->search_box()->text(), "");
    EXPECT_EQ(help->list()->count(), colecohelp_topic_count());
    EXPECT_EQ(help->list()->currentRow(), shown);
    // Escape in an empty box is still taken; choosing the topic's row again drops the highlight.
    QTest::keyClick(help->search_box(), Qt::Key_Escape);
    help->list()->setCurrentRow((shown + 1) % colecohelp_topic_count());
    help->list()->setCurrentRow(shown);
    EXPECT_TRUE(help->highlight_query().empty());
    EXPECT_EQ(highlighted_characters(help), 0);
}

TEST_F(HelpWindowGui, TabCyclesAndDownEntersTheList) {
    HelpWindow* help = coleco_help_show(nullptr, "main");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    help->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    help->focus_search();
    press(help->search_box(), Qt::Key_Tab);
    EXPECT_EQ(help->focus_part(), FRONTEND_HELP_FOCUS_LIST);
    press(help->list(), Qt::Key_Tab);
    EXPECT_EQ(help->focus_part(), FRONTEND_HELP_FOCUS_TEXT);
    press(help->text_view(), Qt::Key_Tab);
    EXPECT_EQ(help->focus_part(), FRONTEND_HELP_FOCUS_SEARCH);
    press(help->search_box(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(help->focus_part(), FRONTEND_HELP_FOCUS_TEXT);
    press(help->text_view(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(help->focus_part(), FRONTEND_HELP_FOCUS_SEARCH);
    // Down from a search with no row selected shows the first result.
    QTest::keyClicks(help->search_box(), "palette");
    press(help->search_box(), Qt::Key_Down);
    EXPECT_EQ(help->focus_part(), FRONTEND_HELP_FOCUS_LIST);
    EXPECT_EQ(help->list()->currentRow(), 0);
    EXPECT_EQ(help->highlight_query(), "palette");
}

TEST_F(HelpWindowGui, LinksShowTheirSection) {
    HelpWindow* help = coleco_help_show(nullptr, "#swapping-the-fire-buttons");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // Find the link to the Input settings and click it where it is drawn.
    QTextDocument* document = help->text_view()->document();
    int link_position = -1;
    for (QTextBlock block = document->begin(); block.isValid() && link_position < 0; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref() == "#input-settings") {
                link_position = it.fragment().position() + 1;
                break;
            }
        }
    }
    ASSERT_GE(link_position, 0);
    QTextCursor cursor(document);
    cursor.setPosition(link_position);
    const QPoint point = help->text_view()->cursorRect(cursor).center();
    QTest::mouseClick(help->text_view()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(help->current_topic(), 8);
    EXPECT_EQ(help->current_block(), block_of("input-settings"));
}

TEST_F(HelpWindowGui, ProgramWideKeysRespectEachWindowsRegistration) {
    KeyWindow console_like;  // registered like the main window: F1 stays with the window
    KeyWindow settings_like;
    coleco_help_set_context(&console_like, "main", false);
    coleco_help_set_context(&settings_like, "prefs/ROMs", true);
    console_like.show();
    settings_like.show();

    press(&console_like, Qt::Key_F1);
    EXPECT_EQ(coleco_help_window(), nullptr) << "F1 is not taken where the window keeps it";
    EXPECT_EQ(console_like.keys, std::vector<int>{Qt::Key_F1});

    press(&settings_like, Qt::Key_F1);
    ASSERT_NE(coleco_help_window(), nullptr);
    EXPECT_TRUE(settings_like.keys.empty());
    EXPECT_EQ(coleco_help_window()->current_block(), block_of("prefs/ROMs"));

    // Ctrl+Shift+H held down opens the help once: the repeats are swallowed.
    coleco_help_window()->hide();
    press(&console_like, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, true);
    EXPECT_FALSE(coleco_help_window()->isVisible());
    press(&console_like, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(coleco_help_window()->isVisible());
    EXPECT_EQ(coleco_help_window()->current_topic(), 1);
    EXPECT_EQ(console_like.keys.size(), 1u) << "the help keys never reach the window";
}

TEST_F(HelpWindowGui, ANinthWindowGetsNoContextAndItsHelpOpensMain) {
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 9; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        coleco_help_set_context(windows.back().get(), "prefs/Input", true);
    }
    // Other tests' windows are gone, so eight of these hold every entry.
    coleco_help_for(windows[8].get());
    EXPECT_EQ(coleco_help_window()->current_topic(), 1);
    EXPECT_EQ(coleco_help_window()->current_block(), -1);
    coleco_help_for(windows[0].get());
    EXPECT_EQ(coleco_help_window()->current_block(), block_of("prefs/Input"));
    // From inside the help, Help focuses the search box.
    coleco_help_window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(coleco_help_window()));
    coleco_help_for(coleco_help_window()->list());
    EXPECT_EQ(coleco_help_window()->focus_part(), FRONTEND_HELP_FOCUS_SEARCH);
}

TEST_F(HelpWindowGui, TheProgramsHelpButtonsOpenTheirTopics) {
    fake_session fake;
    frontend_session_ops ops = fake.ops();
    MainWindow window(&ops);
    window.show();
    QAction* help_item = window.action_for(FRONTEND_CMD_HELP);
    ASSERT_NE(help_item, nullptr);
    EXPECT_TRUE(help_item->isEnabled());
    help_item->trigger();
    ASSERT_NE(coleco_help_window(), nullptr);
    EXPECT_EQ(coleco_help_window()->current_topic(), 1);

    LogWindow log(&ops);
    log.show();
    QPushButton* log_help = nullptr;
    for (QPushButton* button : log.findChildren<QPushButton*>())
        if (button->text() == "Help") log_help = button;
    ASSERT_NE(log_help, nullptr);
    ASSERT_TRUE(log_help->isEnabled());
    coleco_help_show(nullptr, "main");
    QTest::mouseClick(log_help, Qt::LeftButton);
    EXPECT_EQ(coleco_help_window()->current_block(), block_of("korvlog"));
    coleco_help_show(nullptr, "main");
    press(log.text_box(), Qt::Key_F1);
    EXPECT_EQ(coleco_help_window()->current_block(), block_of("korvlog")) << "F1 in the console log";

    // The BIOS-needed box: Help shows the topic and the box stays open until a real answer.
    coleco_help_show(nullptr, "main");
    bool was_box_open_after_help = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QPushButton* help = nullptr;
        QPushButton* not_now = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Help") help = static_cast<QPushButton*>(button);
            if (button->text() == "Not Now") not_now = static_cast<QPushButton*>(button);
        }
        ASSERT_NE(help, nullptr);
        help->click();
        QApplication::processEvents();
        was_box_open_after_help = box->isVisible();
        not_now->click();
    });
    EXPECT_EQ(coleco_ask_bios_needed(&window, "No ColecoVision BIOS. Import OS7.rom before starting."), 0);
    EXPECT_TRUE(was_box_open_after_help);
    EXPECT_EQ(coleco_help_window()->current_topic(), 5);
    EXPECT_EQ(coleco_help_window()->current_block(), block_of("nobios"));

    // Closing the main window takes the help with it, or the program would go on running for the help alone.
    ASSERT_TRUE(coleco_help_window()->isVisible());
    window.close();
    EXPECT_FALSE(coleco_help_window()->isVisible());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    coleco_help_install_keys(&application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
