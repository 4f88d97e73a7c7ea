// BIOS/ROM import dialogs and the BIOS-needed dialog (see import_dialogs.h).
#include "frontend/import_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <cstring>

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
    // TODO(issue: help window): Help opens the "nobios" topic and leaves this dialog open.
    help_button->setEnabled(false);
    box.setDefaultButton(import_button);
    box.exec();
    return box.clickedButton() == import_button ? 1 : 0;
}
