-- Tables of the payroll suite that the deductions report, the client framework,
-- the notes and the interface language read and write.
--
-- The same file loads on SQLite 3.40 and on PostgreSQL 15. The one dialect
-- difference is the binary type: columns are declared BLOB here and the
-- PostgreSQL loader maps BLOB to BYTEA before running the statements.
--
-- Rules of the file, kept so that both loaders can split it naively:
--   * one statement per ";" at the end of a line, comments with "--" only;
--   * no ";" inside a statement or a comment body;
--   * date-time values are stored as ISO 8601 text 'YYYY-MM-DDTHH:MM:SS'
--     (SQLite) or TIMESTAMP (PostgreSQL); period filters compare them as such;
--   * yes/no columns hold 'S' or 'N'; codes are compared upper-cased.
-- Audit columns ACT_USUA (user), ACT_HORA (time) and ACT_ESTA ('A' added,
-- 'M' modified) are stamped by the forms and by the generators.

-- ---------------------------------------------------------------------------
-- General area (GN_): companies, users, third parties, flags, services,
-- municipalities and notes.
-- ---------------------------------------------------------------------------

-- Companies. COD_BRFL groups companies for the customer flags of GN_BRELF.
CREATE TABLE IF NOT EXISTS GN_EMPRE (
    COD_EMPR SMALLINT NOT NULL,
    INI_EMPR CHAR(10) NOT NULL,
    NOM_EMPR CHAR(80) NOT NULL,
    BMP_REPO BLOB,
    NIT_EMPR DOUBLE PRECISION NOT NULL,
    DIG_VERI SMALLINT,
    PAI_EMPR SMALLINT,
    COD_BRFL SMALLINT,
    COD_LANG SMALLINT DEFAULT 0,
    DIR_EMPR VARCHAR(80),
    TEL_EMPR VARCHAR(30),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR)
);

-- Suite users. CLA_HASH is a libsodium crypto_pwhash_str hash, never the
-- password. TIP_USUA: 'C' common, 'D' director, 'A' auditor. IND_ACTI 'S'/'N'.
-- USU_MBOX / PAS_MBOX: the user's mailbox log-in and its password, read only
-- by the notes mail dispatch. PAS_MBOX holds "zb1:" + base64 of a libsodium
-- secretbox (nonce, MAC, text) under the server's key file, never the password.
CREATE TABLE IF NOT EXISTS GN_USUAR (
    COD_USUA CHAR(8) NOT NULL,
    NOM_USUA CHAR(40) NOT NULL,
    CLA_HASH VARCHAR(255),
    TIP_USUA CHAR(1) NOT NULL,
    IND_ACTI CHAR(1) NOT NULL,
    COD_LANG SMALLINT DEFAULT 0,
    USU_MBOX VARCHAR(100),
    PAS_MBOX VARCHAR(255),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_USUA)
);

-- Companies a user may work in. PER_USUA holds the permission flag characters
-- that follow the user-type letter in the profile string; its 5th character is
-- the access flag ('S' grants access to a type 'C' user).
CREATE TABLE IF NOT EXISTS GN_UEMPR (
    COD_USUA CHAR(8) NOT NULL,
    COD_EMPR SMALLINT NOT NULL,
    PER_USUA VARCHAR(20) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_USUA, COD_EMPR)
);

-- Third parties: funds, creditors, courts, tax authority. TIP_TERC 'N' (a
-- legal entity named by APE_TERC alone) or 'C' (a person: APE_TERC surnames,
-- NOM_TERC given names). CLA_TERC is the kind of entity (AFP, EPS, ACR ...).
CREATE TABLE IF NOT EXISTS GN_TERCE (
    COD_EMPR SMALLINT NOT NULL,
    COD_TERC DOUBLE PRECISION NOT NULL,
    DIG_VERI SMALLINT,
    TIP_TERC VARCHAR(20) NOT NULL,
    NOM_TERC VARCHAR(40) NOT NULL,
    APE_TERC VARCHAR(40) NOT NULL,
    CLA_TERC CHAR(3),
    DIR_TERC VARCHAR(80),
    TEL_TERC VARCHAR(30),
    COD_PAIS SMALLINT,
    COD_DPTO CHAR(2),
    COD_MPIO CHAR(3),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_TERC)
);

-- Customer flags. A row applies to a country (PAI_VARI, 0 = every country)
-- and to a company group (EMP_VARI = GN_EMPRE.COD_BRFL, 0 = every company).
CREATE TABLE IF NOT EXISTS GN_BRELF (
    COD_VARI CHAR(10) NOT NULL,
    PAI_VARI SMALLINT NOT NULL,
    EMP_VARI SMALLINT NOT NULL,
    VAL_VARI VARCHAR(20),
    TIP_DATO CHAR(1),
    DES_VARI VARCHAR(100),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_VARI, PAI_VARI, EMP_VARI)
);

-- Web services of the suite. TIP_SERV 'EML' is the translation service.
CREATE TABLE IF NOT EXISTS GN_WEBSE (
    COD_SERV SMALLINT NOT NULL,
    TIP_SERV CHAR(3) NOT NULL,
    WES_URLU VARCHAR(255),
    DES_SERV VARCHAR(80),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_SERV)
);

-- Political-administrative division (DIVIPOLA): department and municipality
-- codes as text with their leading zeros; COD_LOCA 0 is the municipality
-- itself, other values its localities.
CREATE TABLE IF NOT EXISTS GN_DIVIP (
    COD_PAIS SMALLINT NOT NULL,
    COD_DPTO CHAR(2) NOT NULL,
    COD_MPIO CHAR(3) NOT NULL,
    COD_LOCA SMALLINT NOT NULL,
    NOM_MPIO VARCHAR(30) NOT NULL,
    NOM_DPTO VARCHAR(30),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA)
);

-- Notes and alerts per program form, field and value.
CREATE TABLE IF NOT EXISTS GN_NOTAS (
    FOR_NOTA CHAR(20) NOT NULL,
    RMT_NOTA INTEGER NOT NULL,
    CAM_NOTA CHAR(8),
    CON_CAMP CHAR(255),
    ALE_NOTA CHAR(1),
    TIP_ALER CHAR(1),
    FEC_ALER TIMESTAMP,
    CUM_ALER CHAR(1),
    TEM_NOTA CHAR(50) NOT NULL,
    PRI_ALER CHAR(1),
    COR_ALER CHAR(1),
    USU_NOTA CHAR(8),
    USU_ALTE CHAR(8),
    FEC_NOTA TIMESTAMP,
    DES_NOT1 CHAR(50),
    DES_NOT2 CHAR(50),
    DES_NOT3 CHAR(50),
    DES_NOT4 CHAR(50),
    DES_NOT5 CHAR(50),
    MOS_NOTA CHAR(1),
    LIT_NOTA TEXT,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (FOR_NOTA, RMT_NOTA)
);

-- Files attached to a note.
CREATE TABLE IF NOT EXISTS GN_NFILE (
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    FOR_NOTA CHAR(20) NOT NULL,
    RMT_NOTA INTEGER NOT NULL,
    RUT_FILE CHAR(250) NOT NULL,
    DES_FILE CHAR(255),
    PRIMARY KEY (FOR_NOTA, RMT_NOTA, RUT_FILE)
);

-- Mail details of a note: the employees linked to it.
CREATE TABLE IF NOT EXISTS GN_CONOT (
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    FOR_NOTA CHAR(20) NOT NULL,
    RMT_NOTA INTEGER NOT NULL,
    COD_EMPR SMALLINT NOT NULL,
    COD_EMPL DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (FOR_NOTA, RMT_NOTA, COD_EMPR, COD_EMPL)
);

-- ---------------------------------------------------------------------------
-- Biodata area (BI_): employees and positions.
-- ---------------------------------------------------------------------------

-- Employees; COD_EMPL is the identification number.
CREATE TABLE IF NOT EXISTS BI_EMPLE (
    COD_EMPR SMALLINT NOT NULL,
    COD_EMPL DOUBLE PRECISION NOT NULL,
    NOM_EMPL CHAR(25) NOT NULL,
    APE_EMPL CHAR(40) NOT NULL,
    TIP_DOCU CHAR(2),
    COD_INTE VARCHAR(15),
    SEX_EMPL CHAR(1),
    NAC_IONA VARCHAR(20),
    FEC_NACI TIMESTAMP,
    EST_CIVI CHAR(1),
    DIR_EMPL VARCHAR(80),
    TEL_EMPL VARCHAR(30),
    COD_PAIS SMALLINT,
    COD_DPTO CHAR(2),
    COD_MPIO CHAR(3),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_EMPL)
);

-- Positions. IND_ROLL 'N' marks a position that can be assigned in NM_EASIG.
CREATE TABLE IF NOT EXISTS BI_CARGO (
    COD_EMPR SMALLINT NOT NULL,
    COD_CARG CHAR(6) NOT NULL,
    NOM_CARG VARCHAR(80) NOT NULL,
    IND_ROLL CHAR(1) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_CARG)
);

-- ---------------------------------------------------------------------------
-- Payroll area (NM_).
-- ---------------------------------------------------------------------------

-- Contracts. IND_ACTI: 'A' active, 'I' inactive, 'P' pensioner, 'J' retired,
-- 'B' beneficiary. COD_CARE is the position relation (NM_CAREL), COD_CARG the
-- position (BI_CARGO), RMT_NIVE the dependency (NM_RARDP).
CREATE TABLE IF NOT EXISTS NM_CONTR (
    COD_EMPR SMALLINT NOT NULL,
    COD_EMPL DOUBLE PRECISION NOT NULL,
    NRO_CONT CHAR(12) NOT NULL,
    IND_ACTI CHAR(1) NOT NULL,
    COD_CARG CHAR(6),
    COD_CARE CHAR(6),
    COD_CCOS INTEGER,
    COD_CENP INTEGER,
    COD_AREA INTEGER,
    COD_GPRO INTEGER,
    COD_TNOM INTEGER,
    TIP_CONT CHAR(1),
    TIP_SALA CHAR(1),
    FOR_PAGO CHAR(1),
    COD_ARBO INTEGER,
    IDE_ARBO CHAR(10),
    COD_NIV1 INTEGER,
    COD_NIV2 INTEGER,
    COD_NIV3 INTEGER,
    COD_NIV4 INTEGER,
    COD_NIV5 INTEGER,
    COD_NIV6 INTEGER,
    COD_NIV7 INTEGER,
    RMT_NIVE INTEGER,
    FEC_INGR TIMESTAMP,
    FEC_RETI TIMESTAMP,
    SAL_BASI NUMERIC(18,2),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_EMPL, NRO_CONT)
);
CREATE INDEX IF NOT EXISTS NM_CONTR_IX1 ON NM_CONTR (COD_EMPR, IND_ACTI, COD_EMPL);

-- Payroll movements: one liquidated concept of one contract in one process.
-- TIP_CONT 'N' marks payroll movements; NAT_TRAN 'D' earning, 'C' deduction.
-- COD_TERC is the third party the amount is owed to; NRO_DOCU the payroll
-- document; IND_RETR 'S' for retroactive adjustments.
CREATE TABLE IF NOT EXISTS NM_NCMOV (
    COD_EMPR SMALLINT NOT NULL,
    NRO_MOVI INTEGER NOT NULL,
    COD_EMPL DOUBLE PRECISION NOT NULL,
    NRO_CONT CHAR(12) NOT NULL,
    TIP_CONT CHAR(1) NOT NULL,
    FEC_PROC TIMESTAMP NOT NULL,
    NAT_TRAN CHAR(1) NOT NULL,
    COD_CONT SMALLINT NOT NULL,
    COD_IPRO SMALLINT NOT NULL,
    COD_CCOS INTEGER NOT NULL,
    COD_CONC SMALLINT NOT NULL,
    COD_TERC DOUBLE PRECISION,
    NRO_DOCU VARCHAR(20),
    IND_RETR CHAR(1),
    CAN_TRAN DOUBLE PRECISION,
    VAL_TRAN NUMERIC(18,2) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, NRO_MOVI)
);
CREATE INDEX IF NOT EXISTS NM_NCMOV_IX1 ON NM_NCMOV (COD_EMPR, FEC_PROC, COD_CONC);
CREATE INDEX IF NOT EXISTS NM_NCMOV_IX2 ON NM_NCMOV (COD_EMPR, COD_EMPL, NRO_CONT, FEC_PROC);
CREATE INDEX IF NOT EXISTS NM_NCMOV_IX3 ON NM_NCMOV (COD_EMPR, COD_CONC, FEC_PROC);

-- Accumulations: the sums of the movements per contract, concept, date,
-- third party, cost centre, dependency and document. STR_RES2 'R' marks a
-- retroactive accumulation, STR_RES3 holds the payroll document number.
CREATE TABLE IF NOT EXISTS NM_ACUMU (
    COD_EMPR SMALLINT NOT NULL,
    NRO_ACUM INTEGER NOT NULL,
    COD_EMPL DOUBLE PRECISION NOT NULL,
    NRO_CONT CHAR(12) NOT NULL,
    COD_CONC SMALLINT NOT NULL,
    FEC_ACUM TIMESTAMP NOT NULL,
    COD_TERC DOUBLE PRECISION,
    COD_CCOS INTEGER,
    RMT_NIVE INTEGER,
    VAL_ACUM NUMERIC(18,2) NOT NULL,
    STR_RES1 VARCHAR(20),
    STR_RES2 VARCHAR(20),
    STR_RES3 VARCHAR(20),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, NRO_ACUM)
);
CREATE INDEX IF NOT EXISTS NM_ACUMU_IX1 ON NM_ACUMU (COD_EMPR, COD_TERC, FEC_ACUM, COD_CONC);
CREATE INDEX IF NOT EXISTS NM_ACUMU_IX2 ON NM_ACUMU (COD_EMPR, COD_EMPL, NRO_CONT, FEC_ACUM);
-- The third-party reports' accumulations of one third party in a period,
-- read from the index alone (the table's rows are not visited): the keys of
-- NM_ACUMU_IX1, then NRO_ACUM, so that rows of equal keys come in the order
-- they were numbered, as through NM_ACUMU_IX1, then what the report reads.
CREATE INDEX IF NOT EXISTS NM_ACUMU_IX3 ON NM_ACUMU (COD_EMPR, COD_TERC, FEC_ACUM, COD_CONC, NRO_ACUM, COD_EMPL, RMT_NIVE, COD_CCOS, VAL_ACUM, STR_RES2, STR_RES3);

-- Prototype names.
CREATE TABLE IF NOT EXISTS NM_TPROT (
    COD_EMPR SMALLINT NOT NULL,
    COD_PROT SMALLINT NOT NULL,
    NOM_PROT VARCHAR(40) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_PROT)
);

-- Concepts of each prototype.
CREATE TABLE IF NOT EXISTS NM_PROTO (
    COD_EMPR SMALLINT NOT NULL,
    COD_PROT SMALLINT NOT NULL,
    COD_CONC SMALLINT NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_PROT, COD_CONC)
);
CREATE INDEX IF NOT EXISTS NM_PROTO_IX1 ON NM_PROTO (COD_EMPR, COD_CONC);

-- Payroll concepts. NAT_CONC 'D' earning, 'C' deduction; COD_TERC the usual
-- third party of the concept when it has a single one.
CREATE TABLE IF NOT EXISTS NM_CONCE (
    COD_EMPR SMALLINT NOT NULL,
    COD_CONC SMALLINT NOT NULL,
    NOM_CONC VARCHAR(60) NOT NULL,
    NAT_CONC CHAR(1) NOT NULL,
    COD_TERC DOUBLE PRECISION,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_CONC)
);

-- Payroll accountings, with the payroll kinds each one covers ('S'/'N').
CREATE TABLE IF NOT EXISTS NM_NCCON (
    COD_EMPR SMALLINT NOT NULL,
    COD_CONT SMALLINT NOT NULL,
    NOM_CONT CHAR(40) NOT NULL,
    NOM_NORM CHAR(1) NOT NULL,
    NOM_EXTR CHAR(1) NOT NULL,
    NOM_ADIC CHAR(1) NOT NULL,
    NOM_DEFI CHAR(1) NOT NULL,
    NOM_CESA CHAR(1) NOT NULL,
    NOM_PREX CHAR(1) NOT NULL,
    NOM_PRIM CHAR(1) NOT NULL,
    NOM_VACA CHAR(1) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_CONT)
);

-- Process identifiers.
CREATE TABLE IF NOT EXISTS NM_NCIPR (
    COD_EMPR SMALLINT NOT NULL,
    COD_IPRO SMALLINT NOT NULL,
    NOM_IPRO CHAR(40) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_IPRO)
);

-- Cost-centre units.
CREATE TABLE IF NOT EXISTS NM_UCCOS (
    COD_EMPR SMALLINT NOT NULL,
    COD_UCCO SMALLINT NOT NULL,
    NOM_UCCO CHAR(40) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_UCCO)
);

-- Cost centres of each unit.
CREATE TABLE IF NOT EXISTS NM_DUCCO (
    COD_EMPR SMALLINT NOT NULL,
    COD_UCCO SMALLINT NOT NULL,
    COD_CCOS INTEGER NOT NULL,
    NOM_CCOS VARCHAR(60),
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_UCCO, COD_CCOS)
);

-- Dependencies (nodes of the organisation tree) and the municipality where
-- each one is located.
CREATE TABLE IF NOT EXISTS NM_RARDP (
    COD_EMPR SMALLINT NOT NULL,
    RMT_NIVE INTEGER NOT NULL,
    NOM_NIVE VARCHAR(60) NOT NULL,
    COD_PAIS SMALLINT NOT NULL,
    COD_DPTO CHAR(2) NOT NULL,
    COD_MPIO CHAR(3) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, RMT_NIVE)
);

-- Heads (jefaturas). TIP_JEDE 'D' marks a head of a dependency.
CREATE TABLE IF NOT EXISTS NM_JEDES (
    COD_EMPR SMALLINT NOT NULL,
    COD_JEDE SMALLINT NOT NULL,
    NOM_JEDE CHAR(250) NOT NULL,
    TIP_JEDE CHAR(1) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_JEDE)
);

-- Head assignments of a contract: position COD_CDES (BI_CARGO.COD_CARG) as
-- head COD_JEDE between FEC_DESD and FEC_HAST. EST_REGI 'A' active, 'I' void.
CREATE TABLE IF NOT EXISTS NM_EASIG (
    COD_EMPR SMALLINT NOT NULL,
    COD_EMPL DOUBLE PRECISION NOT NULL,
    NRO_CONT CHAR(12) NOT NULL,
    NRO_ASIG INTEGER NOT NULL,
    COD_CDES CHAR(6) NOT NULL,
    COD_JEDE SMALLINT,
    EST_REGI CHAR(1) NOT NULL,
    FEC_DESD TIMESTAMP NOT NULL,
    FEC_HAST TIMESTAMP NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_EMPL, NRO_CONT, NRO_ASIG)
);

-- Position relation of the contracts (the position name printed under a
-- signature).
CREATE TABLE IF NOT EXISTS NM_CAREL (
    COD_EMPR SMALLINT NOT NULL,
    COD_CARE CHAR(6) NOT NULL,
    NOM_CARE CHAR(128) NOT NULL,
    ACT_USUA CHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA CHAR(1),
    PRIMARY KEY (COD_EMPR, COD_CARE)
);
