-- Change notices for the realtime service, and who may join its channels.
--
-- A committed write tells the user's devices on their "nav:<user id>"
-- channel: a broadcast of event "nav" whose payload names the scope of the
-- change ("active", "project", "draft", "idea", "downlink") and carries what
-- a device merges without fetching. The triggers hand each notice to
-- pg_notify on the channel "vessa_nav" as {topic, event, payload}; the
-- realtime service listens there and broadcasts it. Notices are sent only
-- when the transaction commits, in commit order, so a refused write tells
-- nobody anything. A device pulls on "downlink" whatever the count, so a
-- request that writes a table twice may notify twice.

CREATE FUNCTION vessa_private.send_notice(p_user uuid, p_payload jsonb) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT pg_notify('vessa_nav', jsonb_build_object('topic', 'nav:' || p_user::text, 'event', 'nav',
                                                   'payload', p_payload)::text);
$$;

-- The columns of a row a notice carries, in the listed order.
CREATE FUNCTION vessa_private.notice_fields(p_row jsonb, p_columns text[]) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT coalesce(jsonb_object_agg(c, p_row -> c), '{}') FROM unnest(p_columns) c;
$$;

-- The navigation rows travel whole: "active" for the profile's navigation,
-- "project" for a project's.
CREATE FUNCTION vessa_private.notice_navigation() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  IF TG_TABLE_NAME = 'profiles' THEN
    PERFORM vessa_private.send_notice(NEW.id, jsonb_build_object('scope', 'active') ||
      vessa_private.notice_fields(to_jsonb(NEW), ARRAY['nav_version', 'nav_origin_installation_id',
        'active_nav_item_kind', 'active_project_id', 'active_profile_section', 'nav_updated_at']));
  ELSE
    PERFORM vessa_private.send_notice(NEW.user_id, jsonb_build_object('scope', 'project') ||
      vessa_private.notice_fields(to_jsonb(NEW), ARRAY['project_id', 'version', 'origin_installation_id',
        'selected_session_kind', 'selected_session_id', 'creating_session_idea_id', 'file_browser_state',
        'file_browser_state_sealed', 'updated_at']));
  END IF;
  RETURN NULL;
END;
$$;

-- Only a client's write notifies: a new account's profile is nobody's news.
CREATE TRIGGER notice AFTER UPDATE ON public.profiles
  FOR EACH ROW WHEN (auth.uid() IS NOT NULL) EXECUTE FUNCTION vessa_private.notice_navigation();
CREATE TRIGGER notice AFTER INSERT OR UPDATE ON public.navigation_project_states
  FOR EACH ROW EXECUTE FUNCTION vessa_private.notice_navigation();

CREATE FUNCTION vessa_private.notice_draft() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  PERFORM vessa_private.send_notice(NEW.user_id, jsonb_build_object('scope', 'draft') ||
    vessa_private.notice_fields(to_jsonb(NEW), ARRAY['machine_id', 'draft_key', 'version',
      'origin_installation_id', 'content_sealed', 'sealed_key_version', 'updated_at']));
  RETURN NULL;
END;
$$;
CREATE TRIGGER notice AFTER INSERT OR UPDATE ON public.composer_drafts
  FOR EACH ROW EXECUTE FUNCTION vessa_private.notice_draft();

CREATE FUNCTION vessa_private.notice_idea() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  PERFORM vessa_private.send_notice(NEW.user_id, jsonb_build_object('scope', 'idea', 'id', NEW.id,
    'origin_installation_id', NEW.origin_installation_id));
  RETURN NULL;
END;
$$;
CREATE TRIGGER notice AFTER INSERT OR UPDATE ON public.ideas
  FOR EACH ROW EXECUTE FUNCTION vessa_private.notice_idea();

-- Everything else asks the devices to pull: once per statement and user,
-- naming the table, except for the device list, whose notice names none.
CREATE FUNCTION vessa_private.notice_downlink() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  owner uuid;
  fields jsonb := jsonb_build_object('scope', 'downlink');
BEGIN
  IF TG_ARGV[0] = 'table' THEN fields := fields || jsonb_build_object('table', TG_TABLE_NAME); END IF;
  FOR owner IN SELECT DISTINCT user_id FROM written ORDER BY user_id LOOP
    PERFORM vessa_private.send_notice(owner, fields);
  END LOOP;
  RETURN NULL;
END;
$$;

DO $$
DECLARE
  name text;
BEGIN
  FOREACH name IN ARRAY ARRAY['projects', 'new_session_defaults', 'starred_sessions', 'pinned_paths',
                              'pinned_links', 'browser_navigation_states'] LOOP
    EXECUTE format('CREATE TRIGGER notice_insert AFTER INSERT ON public.%I REFERENCING NEW TABLE AS written '
                   'FOR EACH STATEMENT EXECUTE FUNCTION vessa_private.notice_downlink(''table'')', name);
    EXECUTE format('CREATE TRIGGER notice_update AFTER UPDATE ON public.%I REFERENCING NEW TABLE AS written '
                   'FOR EACH STATEMENT EXECUTE FUNCTION vessa_private.notice_downlink(''table'')', name);
  END LOOP;
  -- What a device list shows: the devices, their seal recipients and the
  -- account's seal mode.
  FOREACH name IN ARRAY ARRAY['devices', 'device_seal_recipients', 'account_seal_state'] LOOP
    EXECUTE format('CREATE TRIGGER notice_insert AFTER INSERT ON public.%I REFERENCING NEW TABLE AS written '
                   'FOR EACH STATEMENT EXECUTE FUNCTION vessa_private.notice_downlink(''devices'')', name);
    EXECUTE format('CREATE TRIGGER notice_update AFTER UPDATE ON public.%I REFERENCING NEW TABLE AS written '
                   'FOR EACH STATEMENT EXECUTE FUNCTION vessa_private.notice_downlink(''devices'')', name);
    EXECUTE format('CREATE TRIGGER notice_delete AFTER DELETE ON public.%I REFERENCING OLD TABLE AS written '
                   'FOR EACH STATEMENT EXECUTE FUNCTION vessa_private.notice_downlink(''devices'')', name);
  END LOOP;
END;
$$;

-- Who may join a channel: "nav:<user id>" and "device-routes:<user id>" are
-- the user's own, for a session that is still signed in and whose device was
-- neither removed nor revoked after the session began. The realtime service
-- asks on every join; the installation it answers is the one the session
-- may speak for on "device-routes:".
CREATE FUNCTION vessa_private.realtime_access(p_topic text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  session_id uuid := nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'session_id', '')::uuid;
  owner text;
  began timestamptz;
  installation text;
  device public.devices;
BEGIN
  IF p_topic LIKE 'nav:%' THEN
    owner := substr(p_topic, 5);
  ELSIF p_topic LIKE 'device-routes:%' THEN
    owner := substr(p_topic, 15);
  ELSE
    RETURN jsonb_build_object('allowed', false, 'reason', 'unknown topic');
  END IF;
  IF caller IS NULL OR owner IS DISTINCT FROM caller::text THEN
    RETURN jsonb_build_object('allowed', false, 'reason', 'not your channel');
  END IF;
  SELECT s.created_at INTO began FROM auth.sessions s WHERE s.id = session_id AND s.user_id = caller;
  IF NOT FOUND THEN RETURN jsonb_build_object('allowed', false, 'reason', 'session_revoked'); END IF;
  SELECT i.installation_id INTO installation FROM vessa_private.session_installations i
   WHERE i.session_id = realtime_access.session_id;
  SELECT * INTO device FROM public.devices d WHERE d.user_id = caller AND d.installation_id = installation;
  IF FOUND AND (device.retired_at IS NOT NULL OR device.revoked_at >= began) THEN
    RETURN jsonb_build_object('allowed', false, 'reason', 'session_revoked');
  END IF;
  RETURN jsonb_build_object('allowed', true, 'installation_id', installation);
END;
$$;
-- Functions are executable by everyone unless revoked, whatever a schema's
-- default privileges say: a caller sending notices of their own to another
-- user's devices must not be one of them.
REVOKE ALL ON FUNCTION vessa_private.send_notice(uuid, jsonb), vessa_private.notice_fields(jsonb, text[]),
  vessa_private.notice_navigation(), vessa_private.notice_draft(), vessa_private.notice_idea(),
  vessa_private.notice_downlink(), vessa_private.realtime_access(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vessa_private.realtime_access(text) TO authenticated;
