/* Tables of the main database that the shell and its tests use. Each table is created only when it
   is missing, so the script can run against an existing database any number of times.
   Texts are stored as sent (character set NONE): the system's texts are code page 1252 bytes. */

set term ^ ;

/* Users: the key USUARIO holds each user's name in scrambled form. */
execute block as
begin
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'USUARIOS')) then
    execute statement 'create table USUARIOS (
      USUARIO varchar(30) not null,
      CODIGO varchar(10),
      SENHA varchar(12),
      ACESSO varchar(100),
      ARQUIVO varchar(8),
      LOGADO varchar(1),
      ESTACAO varchar(15),
      CONSIST_INICIAL varchar(1),
      DEFVIDEOQOR integer,
      constraint PK_USUARIOS primary key (USUARIO))';
end^

/* Workstations: the key ESTACAO is the workstation code; USUARIO names the user bound to it. */
execute block as
begin
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'ESTACOES')) then
    execute statement 'create table ESTACOES (
      ESTACAO varchar(3) not null,
      DATBASNAM varchar(60),
      TIPO varchar(16),
      ATCAIXA varchar(60),
      ESVAZIAR varchar(3),
      EMUSO varchar(3),
      CAMINHOREQUISICAO varchar(80),
      CAMINHOOM varchar(80),
      CAMINHOECF varchar(80),
      CAMINHOSEQUENCIAL1 varchar(80),
      CAMINHO2 varchar(80),
      ROTULO1 varchar(80),
      ROTULO2 varchar(80),
      ROTULO3 varchar(80),
      ROTULO4 varchar(80),
      ROTULO5 varchar(80),
      ROTULO6 varchar(80),
      USUARIO varchar(60),
      CNPJ varchar(14),
      constraint PK_ESTACOES primary key (ESTACAO))';
end^

/* Purchases, invoices and suppliers: only the supplier codes matter to the shell's adjustment,
   which keeps them as variable-length text. */
execute block as
begin
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'COMPRAS')) then
    execute statement 'create table COMPRAS (
      NUMERO integer,
      CODIGOFORNECEDOR varchar(20))';
end^

execute block as
begin
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'NFISCAL')) then
    execute statement 'create table NFISCAL (
      NUMERO integer,
      CODIGOFORNECEDOR varchar(20))';
end^

execute block as
begin
  if (not exists(select 1 from rdb$relations where rdb$relation_name = 'FORNECED')) then
    execute statement 'create table FORNECED (
      CODIGO varchar(20),
      NOME varchar(60))';
end^

set term ; ^

commit;
