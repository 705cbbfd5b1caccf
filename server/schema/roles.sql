-- Roles, rights and row-level security of a PostgreSQL installation of the
-- application server. Applied by
--   zorappserver --backend postgres --pg "<owner's connection>" --init --apply-roles
--   zorappserver --backend postgres --pg "<superuser's connection>" --apply-roles
-- once, and the second again after every change of the schema. The last part
-- needs a superuser (the functions it takes from PUBLIC belong to the
-- system); run by the owner it is left out, with a warning. Applying it twice
-- is harmless.
--
--   owner       owns the schema and the tables (--init, upgrades); never used
--               while serving
--   zor_app     the server's log-in role: reads and writes every table of the
--               suite and of the server (SV_*), nothing else: no DDL, no TEMP,
--               no superuser or role attributes. Member of zor_delta only.
--   zor_client  the log-in role of the server's second pool, where client SQL
--               runs: SELECT on the suite's tables, never the SV_* tables nor
--               GN_USUAR.CLA_HASH / PAS_MBOX; member of no role, so it cannot
--               become any other (SET ROLE, SET SESSION AUTHORIZATION and
--               set_config('role', ...) all fail); every transaction READ ONLY
--   zor_delta   the role deltas are applied as (SET LOCAL ROLE inside the
--               server's transaction, on the server's own connection; delta
--               statements are built by the server from the catalogue's names
--               and bound values, never client text): SELECT, INSERT, UPDATE,
--               DELETE on the tables deltas may write and nothing else. Not a
--               log-in role.
--
-- Tables deltas may write: the database setting zor.delta_tables, a comma
-- list of table names (LIKE patterns, case-insensitive), by default the notes
-- tables GN_NOTAS, GN_NFILE and GN_CONOT:
--   ALTER DATABASE zor SET zor.delta_tables = 'gn_notas,gn_nfile,gn_conot';
-- GN_USUAR and the SV_* tables are never among them, whatever it says.
--
-- Company scope: every suite table with a COD_EMPR column has row-level
-- security, forced (its owner is bound too). zor_client and zor_delta see and
-- write only rows whose COD_EMPR is in zor_scope(), the companies the server
-- sets for each statement in the same pipeline (SET LOCAL zor.companies =
-- '1,3' in its own transactions; on the client's link SET zor.companies, in
-- the statement's transaction, whenever the link's differ from the
-- session's); a link without it sees none. The server
-- role and the owner have a policy that passes every row. Views run with the
-- rights of their caller (security_invoker), so the policies hold through
-- them. Tables created later have no rights for zor_client and zor_delta
-- until this file runs again.
--
-- Functions that change settings (set_config, and UPDATE pg_settings, which
-- calls it), run SQL text of their own (query_to_xml and its kin, ts_rewrite,
-- ts_stat), reach large objects or files, hold session locks, signal other
-- sessions or send notifications are taken from PUBLIC in this database.
--
-- Passwords of zor_app and zor_client are set by the administrator (ALTER
-- ROLE ... PASSWORD from psql's \password), never by this file; the server
-- finds both in its password file (PGPASSFILE, ~/.pgpass).

SET client_min_messages = warning;

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zor_client') THEN
        CREATE ROLE zor_client LOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zor_delta') THEN
        CREATE ROLE zor_delta NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'zor_app') THEN
        CREATE ROLE zor_app LOGIN;
    END IF;
END
$$;
ALTER ROLE zor_client LOGIN NOINHERIT NOCREATEDB NOCREATEROLE;
ALTER ROLE zor_delta NOLOGIN NOINHERIT NOCREATEDB NOCREATEROLE;
ALTER ROLE zor_app LOGIN NOCREATEDB NOCREATEROLE;
ALTER ROLE zor_client SET default_transaction_read_only = on;

-- Memberships: zor_client and zor_delta belong to no role and no role
-- belongs to zor_client (earlier versions made zor_app a member of it); the
-- server's role may become the delta role, never the other way round.
DO $$
DECLARE
    r record;
BEGIN
    FOR r IN SELECT g.rolname AS grp, m.rolname AS mem
               FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON m.oid = a.member
              WHERE m.rolname IN ('zor_client', 'zor_delta') OR g.rolname = 'zor_client'
    LOOP
        EXECUTE format('REVOKE %I FROM %I CASCADE', r.grp, r.mem);
    END LOOP;
END
$$;
GRANT zor_delta TO zor_app;

-- Nobody but the owner creates objects, temporary tables included; the two
-- log-in roles may connect.
DO $$
BEGIN
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM zor_app, zor_client, zor_delta', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO zor_app, zor_client', current_database());
END
$$;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
REVOKE ALL ON SCHEMA public FROM zor_app, zor_client, zor_delta;
GRANT USAGE ON SCHEMA public TO zor_app, zor_client, zor_delta;

-- Table rights, from nothing each time.
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC, zor_client, zor_delta;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM PUBLIC, zor_client, zor_delta;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO zor_app;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO zor_app;

DO $$
DECLARE
    r record;
    owner name;
    delta text[];
BEGIN
    -- No log-in or delta role may own what it reads: an owner passes its
    -- rights checks and could change the policies.
    IF EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                WHERE n.nspname = 'public' AND pg_get_userbyid(c.relowner) IN ('zor_app', 'zor_client', 'zor_delta')) THEN
        RAISE EXCEPTION 'zor_app, zor_client y zor_delta no pueden ser dueños de objetos del esquema public';
    END IF;

    -- The client reads the suite's tables and views, never the server's
    -- (nor a materialized view: it holds its rows without row security).
    FOR r IN SELECT c.oid::regclass AS t FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
              WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v') AND c.relname NOT LIKE 'sv\_%'
                AND c.relname <> 'gn_usuar'
    LOOP
        EXECUTE format('GRANT SELECT ON %s TO zor_client', r.t);
    END LOOP;

    -- Views apply the policies of their tables to whoever reads them.
    FOR r IN SELECT c.oid::regclass AS t FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
              WHERE n.nspname = 'public' AND c.relkind = 'v'
    LOOP
        EXECUTE format('ALTER VIEW %s SET (security_invoker = true)', r.t);
    END LOOP;

    -- Deltas write the listed tables only.
    delta := regexp_split_to_array(lower(coalesce(nullif(btrim(current_setting('zor.delta_tables', true)), ''),
                                                  'gn_notas,gn_nfile,gn_conot')), '\s*,\s*');
    FOR r IN SELECT c.oid::regclass AS t FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
              WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND c.relname NOT LIKE 'sv\_%'
                AND c.relname <> 'gn_usuar' AND c.relname LIKE ANY (delta)
    LOOP
        EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON %s TO zor_delta', r.t);
    END LOOP;

    -- Tables the owner creates later: the server's role only.
    SELECT pg_get_userbyid(c.relowner) INTO owner FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
     WHERE n.nspname = 'public' AND c.relname = 'gn_usuar';
    IF owner IS NOT NULL THEN
        EXECUTE format('ALTER DEFAULT PRIVILEGES FOR ROLE %I IN SCHEMA public REVOKE ALL ON TABLES FROM zor_client, zor_delta', owner);
        EXECUTE format('ALTER DEFAULT PRIVILEGES FOR ROLE %I IN SCHEMA public REVOKE ALL ON SEQUENCES FROM zor_client, zor_delta', owner);
        EXECUTE format('ALTER DEFAULT PRIVILEGES FOR ROLE %I IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO zor_app', owner);
        EXECUTE format('ALTER DEFAULT PRIVILEGES FOR ROLE %I IN SCHEMA public GRANT USAGE, SELECT ON SEQUENCES TO zor_app', owner);
    END IF;
END
$$;

-- The users' table: every column but the password hash and the mailbox
-- password, read only.
DO $$
BEGIN
    IF to_regclass('public.gn_usuar') IS NOT NULL THEN
        REVOKE ALL ON gn_usuar FROM zor_client, zor_delta;
        REVOKE INSERT (cod_usua, nom_usua, cla_hash, tip_usua, ind_acti, cod_lang, usu_mbox, pas_mbox, act_usua, act_hora, act_esta),
               UPDATE (cod_usua, nom_usua, cla_hash, tip_usua, ind_acti, cod_lang, usu_mbox, pas_mbox, act_usua, act_hora, act_esta),
               SELECT (cod_usua, nom_usua, cla_hash, tip_usua, ind_acti, cod_lang, usu_mbox, pas_mbox, act_usua, act_hora, act_esta)
            ON gn_usuar FROM zor_client, zor_delta;
        GRANT SELECT (cod_usua, nom_usua, tip_usua, ind_acti, cod_lang, usu_mbox, act_usua, act_hora, act_esta)
           ON gn_usuar TO zor_client;
    END IF;
END
$$;

-- The companies of the transaction: what the server set with
-- SET LOCAL zor.companies; none when it set nothing. Read once per statement:
-- the policies call it in an ARRAY(SELECT ...) sub-select, evaluated once,
-- not per row. That form hands each row's test a plain array; a scalar
-- sub-select returning the array would hand it a packed copy, unpacked again
-- for every row (twice the cost of the test on a scan).
CREATE OR REPLACE FUNCTION public.zor_scope() RETURNS pg_catalog.int4[]
    LANGUAGE sql STABLE PARALLEL SAFE
    AS $f$ SELECT pg_catalog.string_to_array(pg_catalog.current_setting('zor.companies', true), ',')::pg_catalog.int4[] $f$;
REVOKE ALL ON FUNCTION public.zor_scope() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.zor_scope() TO zor_app, zor_client, zor_delta;

DO $$
DECLARE
    r record;
BEGIN
    FOR r IN SELECT DISTINCT c.oid::regclass AS t, pg_get_userbyid(c.relowner) AS owner
               FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
               JOIN pg_attribute a ON a.attrelid = c.oid AND a.attname = 'cod_empr' AND a.attnum > 0 AND NOT a.attisdropped
              WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND c.relname NOT LIKE 'sv\_%'
    LOOP
        EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', r.t);
        EXECUTE format('ALTER TABLE %s FORCE ROW LEVEL SECURITY', r.t);
        EXECUTE format('DROP POLICY IF EXISTS zor_scope ON %s', r.t);
        EXECUTE format('DROP POLICY IF EXISTS zor_server ON %s', r.t);
        EXECUTE format('DROP POLICY IF EXISTS zor_owner ON %s', r.t);
        EXECUTE format('CREATE POLICY zor_scope ON %s TO zor_client, zor_delta '
                       'USING (cod_empr = ANY (ARRAY(SELECT pg_catalog.unnest(public.zor_scope())))) '
                       'WITH CHECK (cod_empr = ANY (ARRAY(SELECT pg_catalog.unnest(public.zor_scope()))))', r.t);
        EXECUTE format('CREATE POLICY zor_server ON %s TO zor_app USING (true) WITH CHECK (true)', r.t);
        EXECUTE format('CREATE POLICY zor_owner ON %s TO %I USING (true) WITH CHECK (true)', r.t, r.owner);
    END LOOP;
END
$$;

-- What only a superuser may do: the role attributes a superuser grants, and
-- the functions that change settings, run SQL text, reach large objects or
-- the server's files, hold session locks or signal other sessions, taken
-- from PUBLIC in this database (superusers keep them). set_config is also
-- what UPDATE pg_settings runs, and pg_settings itself is read-only for
-- PUBLIC. Run by the owner alone, this part is left for the superuser, and
-- the server refuses client statements until it is done.
DO $$
DECLARE
    f record;
BEGIN
    IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
        RAISE WARNING 'Falta aplicar los roles como superusuario de PostgreSQL (--apply-roles): hasta entonces el servidor rechaza las sentencias de los clientes';
        RETURN;
    END IF;
    ALTER ROLE zor_client NOSUPERUSER NOREPLICATION NOBYPASSRLS;
    ALTER ROLE zor_delta NOSUPERUSER NOREPLICATION NOBYPASSRLS;
    ALTER ROLE zor_app NOSUPERUSER NOREPLICATION NOBYPASSRLS;
    REVOKE UPDATE ON pg_catalog.pg_settings FROM PUBLIC;
    -- A client statement's sorts, hashes and materialized sets spill to
    -- temporary files without bound by default: one statement could fill the
    -- database's disk within its timeout. The database setting
    -- zor.client_temp_file_limit (default 2GB) bounds each client link.
    EXECUTE format('ALTER ROLE zor_client IN DATABASE %I SET temp_file_limit = %L', current_database(),
                   coalesce(nullif(btrim(current_setting('zor.client_temp_file_limit', true)), ''), '2GB'));
    -- Every client link logs in as zor_client, so the activity view would
    -- show each session the statements (and their literal criteria) of the
    -- others, whatever their companies.
    REVOKE SELECT ON pg_catalog.pg_stat_activity FROM PUBLIC;
    REVOKE EXECUTE ON FUNCTION pg_catalog.pg_stat_get_activity(integer) FROM PUBLIC;
    FOR f IN SELECT p.oid::regprocedure AS sig FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
              WHERE (n.nspname = 'pg_catalog' AND (
                        p.proname IN ('set_config', 'ts_rewrite', 'ts_stat', 'pg_notify', 'pg_cancel_backend',
                                      'pg_terminate_backend', 'pg_stat_file', 'loread', 'lowrite',
                                      -- each call spends a transaction id, even in a read-only
                                      -- transaction: a loop of them drives the cluster towards
                                      -- its wraparound stop
                                      'txid_current', 'pg_current_xact_id')
                     OR p.proname ~ '^(query|cursor|table|schema|database)_to_xml'
                     OR p.proname LIKE 'lo\_%'
                     OR p.proname LIKE 'pg\_advisory%'
                     OR p.proname LIKE 'pg\_try\_advisory%'
                     OR p.proname LIKE 'pg\_read\_%'
                     OR p.proname LIKE 'pg\_ls\_%'))
                 OR p.proname LIKE 'dblink%'
    LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f.sig);
    END LOOP;
END
$$;
