// BIOS/ROM import dialogs and the BIOS-needed dialog (see import_dialogs.h).
#include "frontend/import_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <cstring>

#include "frontend/help_window.h"

int coleco_import_bios(QWidget* owner, const frontend_session_ops* ops, const frontend_ui_hooks* ui,
                       int is_from_folder) {
    std::vector<std::string> paths;
    if (is_from_folder) {
        const QString folder =
            QFileDialog::getExistingDirectory(owner, "Import BIOS from a Folder (MAME's coleco.zip set works unpacked)",
                                              QString(), QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return -1;
        paths.push_back(folder.toStdString());
    } else {
        const QStringList files = QFileDialog::getOpenFileNames(
            owner, "Import BIOS", QString(),
            "BIOS images and ROM sets (*.zip;*.rom;*.bin) (*.zip *.rom *.bin);;All files (*)");
        if (files.isEmpty()) return -1;
        for (const QString& file : files)
            paths.push_back(file.toStdString());
    }
    return frontend_import_roms(ops, ui, paths);
}

int coleco_ask_bios_needed(QWidget* owner, const char* error_text) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(error_text, static_cast<qsizetype>(std::strlen(error_text))));
    if (decoder.hasError()) {
        return QMessageBox::question(owner, "BIOS needed", text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                   ? 1
                   : 0;
    }
    QMessageBox box(QMessageBox::Information, "BIOS needed", text, QMessageBox::NoButton, owner);
    QPushButton* import_button = box.addButton("Import BIOS...", QMessageBox::AcceptRole);
    box.addButton("Not Now", QMessageBox::RejectRole);
    QPushButton* help_button = box.addButton("Help", QMessageBox::HelpRole);
    // Help shows the topic and leaves the box open: take the button away from the box's own close-on-click handling.
    help_button->disconnect();
    QObject::connect(help_button, &QPushButton::clicked, &box, [&box] { coleco_help_show(&box, "nobios"); });
    // Modal to the main window only, so the help window it opens can be read and searched while the box waits.
    box.setWindowModality(Qt::WindowModal);
    box.setDefaultButton(import_button);
    box.exec();
    return box.clickedButton() == import_button ? 1 : 0;
}
