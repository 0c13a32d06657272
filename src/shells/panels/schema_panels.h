// The panels of the schema-change procedure that the shells carry hidden: `Painel_ErrosSQL`, the
// list of schema statements that failed, and `Painel_AtualizandoBD`, the notice that the database
// structure is being changed. This program changes no structure, so it never shows either.
#pragma once

class QFrame;

namespace shells {

// Fills the overlay panel `Painel_ErrosSQL`: title `Label1`, hint `Label3`, the empty list `Memo1`,
// footnote `Label2` and the button `BitBtn1` "Fechar", which hides the panel.
void buildSqlErrorPanel(QFrame* panel);

// Fills the overlay panel `Painel_AtualizandoBD` with its text `Label4`.
void buildDatabaseUpdatePanel(QFrame* panel);

}  // namespace shells
