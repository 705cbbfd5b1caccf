-- Tables owned by the application server itself. Client SQL can never read or
-- write them (the server's authorizer refuses every SV_ table).
-- Times are Unix seconds (INTEGER) unless said otherwise.

-- Sessions. TOK_HASH is the BLAKE2b-256 hash (hex) of the token the client
-- holds; the token itself is never stored. TIP_SESI: 'M' menu session (opened
-- by the menu program, ends at FEC_VENC), 'P' program session (opened by
-- ProgramLogin, ends after the idle time).
CREATE TABLE IF NOT EXISTS SV_SESSI (
    TOK_HASH VARCHAR(64) NOT NULL,
    TIP_SESI CHAR(1) NOT NULL,
    COD_USUA CHAR(8) NOT NULL,
    COD_EMPR SMALLINT,
    COD_PROG VARCHAR(40),
    DIR_IPCL VARCHAR(64),
    FEC_CREA BIGINT NOT NULL,
    FEC_ULTI BIGINT NOT NULL,
    FEC_VENC BIGINT,
    PRIMARY KEY (TOK_HASH)
);

-- Program exits recorded by ActualizarSalidas. FEC_SALI is ISO 8601 text.
CREATE TABLE IF NOT EXISTS SV_SALID (
    COD_USUA CHAR(8) NOT NULL,
    COD_EMPR SMALLINT,
    COD_PROG VARCHAR(40) NOT NULL,
    FEC_SALI VARCHAR(23) NOT NULL
);

-- Stored settings files of LeerArchivoIni / GuardarArchivoIni, per company and
-- program.
CREATE TABLE IF NOT EXISTS SV_ARINI (
    COD_EMPR SMALLINT NOT NULL,
    COD_PROG VARCHAR(40) NOT NULL,
    TXT_ARCH TEXT NOT NULL,
    FEC_ACTU VARCHAR(23) NOT NULL,
    PRIMARY KEY (COD_EMPR, COD_PROG)
);

-- Catalogue of the suite's programs (BuscarPathProgramaArreglo). COD_PROG is
-- kept upper-cased.
CREATE TABLE IF NOT EXISTS SV_PROGR (
    COD_PROG VARCHAR(40) NOT NULL,
    PAT_PROG VARCHAR(260) NOT NULL,
    PRIMARY KEY (COD_PROG)
);
