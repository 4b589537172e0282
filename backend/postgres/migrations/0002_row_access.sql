-- Who reaches which row. Clients sign in as the role "authenticated" with
-- their user id in the claims (auth.uid()); they read their own rows of the
-- tables below and write only where the local backend lets them, and reach
-- every other table only through the functions of the later migrations.

-- The deployment's gateway runs this before every request (PostgREST's
-- db-pre-request): a session signed out elsewhere is refused even while its
-- access token has not expired yet.
CREATE FUNCTION vessa_private.pre_request() RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  session_id text := current_setting('request.jwt.claims', true)::jsonb ->> 'session_id';
BEGIN
  IF auth.uid() IS NULL OR session_id IS NULL THEN RETURN; END IF;
  IF NOT EXISTS (SELECT 1 FROM auth.sessions s WHERE s.id = session_id::uuid AND s.user_id = auth.uid()) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'session_revoked';
  END IF;
END;
$$;

-- Values the server writes itself, whatever a client sent: the write stamp,
-- and on a client's write the counter and the clock. The owner is the
-- column's default; a row naming another user fails its policy, as the
-- local backend refuses it. Arguments: stamp column, counter column, clock
-- column ('' for none).
CREATE FUNCTION vessa_private.managed_columns() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  stamp_column text := TG_ARGV[0];
  counter_column text := TG_ARGV[1];
  clock_column text := TG_ARGV[2];
  caller uuid := auth.uid();
  managed jsonb := '{}';
BEGIN
  IF stamp_column <> '' THEN
    managed := managed || jsonb_build_object(stamp_column, vessa_private.next_stamp());
  END IF;
  IF counter_column <> '' AND caller IS NOT NULL THEN
    managed := managed || jsonb_build_object(counter_column,
      CASE WHEN TG_OP = 'INSERT' THEN 1 ELSE coalesce((to_jsonb(OLD) ->> counter_column)::bigint, 0) + 1 END);
  END IF;
  IF clock_column <> '' AND caller IS NOT NULL AND TG_OP = 'UPDATE' THEN
    managed := managed || jsonb_build_object(clock_column, clock_timestamp());
  END IF;
  RETURN jsonb_populate_record(NEW, managed);
END;
$$;

-- A client's insert names no owner: the row is the caller's.
ALTER TABLE public.navigation_project_states ALTER COLUMN user_id SET DEFAULT auth.uid();
ALTER TABLE public.projects ALTER COLUMN user_id SET DEFAULT auth.uid();
ALTER TABLE public.new_session_defaults ALTER COLUMN user_id SET DEFAULT auth.uid();

CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.profiles
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', 'nav_version', 'nav_updated_at');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.navigation_project_states
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', 'version', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.composer_drafts
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.projects
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.starred_sessions
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.pinned_paths
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.pinned_links
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.browser_navigation_states
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.new_session_defaults
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.ideas
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.app_releases
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');
CREATE TRIGGER managed BEFORE INSERT OR UPDATE ON public.devices
  FOR EACH ROW EXECUTE FUNCTION vessa_private.managed_columns('updated_at', '', '');

-- Every table keeps row security on, so a table without a policy for
-- clients is closed to them.
DO $$
DECLARE
  name text;
BEGIN
  FOR name IN SELECT tablename FROM pg_tables WHERE schemaname = 'public' LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', name);
    EXECUTE format('REVOKE ALL ON public.%I FROM anon, authenticated', name);
  END LOOP;
END;
$$;

GRANT USAGE ON SCHEMA public TO anon, authenticated;

-- Read by the owner, written through the functions.
DO $$
DECLARE
  name text;
BEGIN
  FOREACH name IN ARRAY ARRAY['navigation_project_states', 'composer_drafts', 'projects', 'starred_sessions',
                              'pinned_paths', 'pinned_links', 'browser_navigation_states', 'new_session_defaults',
                              'ideas'] LOOP
    EXECUTE format('GRANT SELECT ON public.%I TO authenticated', name);
    EXECUTE format('CREATE POLICY own_rows_read ON public.%I FOR SELECT TO authenticated '
                   'USING (user_id = (SELECT auth.uid()))', name);
  END LOOP;
END;
$$;

-- Written directly by their owner too: inserted and updated (an upsert).
DO $$
DECLARE
  name text;
BEGIN
  FOREACH name IN ARRAY ARRAY['navigation_project_states', 'projects', 'new_session_defaults'] LOOP
    EXECUTE format('GRANT INSERT, UPDATE ON public.%I TO authenticated', name);
    EXECUTE format('CREATE POLICY own_rows_insert ON public.%I FOR INSERT TO authenticated '
                   'WITH CHECK (user_id = (SELECT auth.uid()))', name);
    EXECUTE format('CREATE POLICY own_rows_update ON public.%I FOR UPDATE TO authenticated '
                   'USING (user_id = (SELECT auth.uid())) WITH CHECK (user_id = (SELECT auth.uid()))', name);
  END LOOP;
END;
$$;

-- The profile is the user's own row, only ever updated.
GRANT SELECT, UPDATE ON public.profiles TO authenticated;
CREATE POLICY own_profile_read ON public.profiles FOR SELECT TO authenticated
  USING (id = (SELECT auth.uid()));
CREATE POLICY own_profile_update ON public.profiles FOR UPDATE TO authenticated
  USING (id = (SELECT auth.uid())) WITH CHECK (id = (SELECT auth.uid()));

-- Releases are the same for every signed-in caller.
GRANT SELECT ON public.app_releases TO authenticated;
CREATE POLICY releases_read ON public.app_releases FOR SELECT TO authenticated USING (true);

-- The functions are the only way to the rest. A new function is everyone's to
-- run until revoked (a schema's default privileges cannot take that away),
-- so each migration revokes its own and grants the client functions to
-- signed-in callers only.
REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA vessa_private FROM PUBLIC;
GRANT USAGE ON SCHEMA vessa_private TO authenticated;
GRANT EXECUTE ON FUNCTION vessa_private.pre_request() TO authenticated;
