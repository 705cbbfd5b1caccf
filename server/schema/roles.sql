-- Roles and rights of a PostgreSQL installation of the application server.
-- Applied by `zorappserver --backend postgres --pg "<owner's connection>" --init --apply-roles`,
-- connected as the owner of the database (a role with CREATEROLE that owns the
-- tables; never a superuser at run time). Applying it twice is harmless.
--
--   owner       owns the schema and the tables; used only for --init and upgrades
--   zor_app     the server's log-in role: reads and writes every table of the
--               suite and of the server (SV_*), nothing else: no DDL, no TEMP,
--               no other database, no superuser or role attributes
--   zor_client  the role client SQL runs as (SET LOCAL ROLE inside the server's
--               transaction): the suite's tables only, without the server's SV_*
--               tables and without the password hashes (GN_USUAR.CLA_HASH)
--
-- The password of zor_app is set by the administrator (ALTER ROLE zor_app
-- PASSWORD ... from psql's \password), never by this file, and reaches the
-- server through PGPASSWORD or a password file.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zor_client') THEN
        CREATE ROLE zor_client NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zor_app') THEN
        CREATE ROLE zor_app LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;
    END IF;
END
$$;

-- The server may switch to the client role, never the other way round.
GRANT zor_client TO zor_app;

-- Only the server's role connects; nobody but the owner creates objects,
-- temporary tables included.
DO $$
BEGIN
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO zor_app', current_database());
END
$$;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO zor_app, zor_client;

-- Data rights on the tables that exist now ...
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO zor_app;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO zor_client;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO zor_app, zor_client;
-- ... and on the suite tables the owner creates later.
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO zor_app, zor_client;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE, SELECT ON SEQUENCES TO zor_app, zor_client;

-- The server's own tables are not the client's.
REVOKE ALL ON SV_SESSI, SV_SALID, SV_ARINI, SV_PROGR FROM zor_client;

-- Password hashes and mailbox passwords never leave the server: the client
-- role has every column of the users' table but CLA_HASH and PAS_MBOX (the
-- server reads PAS_MBOX with its own statement, for the session's own user).
REVOKE ALL ON GN_USUAR FROM zor_client;
GRANT SELECT (COD_USUA, NOM_USUA, TIP_USUA, IND_ACTI, COD_LANG, USU_MBOX, ACT_USUA, ACT_HORA, ACT_ESTA),
      INSERT (COD_USUA, NOM_USUA, TIP_USUA, IND_ACTI, COD_LANG, USU_MBOX, ACT_USUA, ACT_HORA, ACT_ESTA),
      UPDATE (COD_USUA, NOM_USUA, TIP_USUA, IND_ACTI, COD_LANG, USU_MBOX, ACT_USUA, ACT_HORA, ACT_ESTA),
      DELETE
   ON GN_USUAR TO zor_client;
