-- The synced user data functions: starred sessions and pinned paths settle by
-- the clocks of the devices that made the change (the later one wins, equal
-- ones let the later write win); drafts, ideas, pinned links and the browser
-- navigation state are compare-and-swap on a version the device last saw.
--
-- Every parameter is jsonb, read with the shared param_ helpers in the order
-- the local backend reads them. The managed trigger of 0002 writes each
-- row's updated_at.

-- Locks -----------------------------------------------------------------------

-- Compare-and-swap writes of one user and table wait for each other, so the
-- version read is still the stored one when the write lands, and two new
-- ideas cannot both take a project's last place.
CREATE FUNCTION vessa_private.sync_lock(p_table text, p_user uuid) RETURNS void
LANGUAGE sql VOLATILE SET search_path = pg_catalog AS $$
  SELECT pg_advisory_xact_lock(hashtextextended('vessa sync ' || p_table || ' ' || p_user::text, 0));
$$;

-- Starred sessions and pinned paths -----------------------------------------

CREATE FUNCTION public.upsert_starred_session(
  p_project_id jsonb DEFAULT NULL, p_session_kind jsonb DEFAULT NULL, p_session_id jsonb DEFAULT NULL,
  p_host_id jsonb DEFAULT NULL, p_agent jsonb DEFAULT NULL, p_starred jsonb DEFAULT NULL,
  p_list_role jsonb DEFAULT NULL, p_done jsonb DEFAULT NULL, p_hidden jsonb DEFAULT NULL,
  p_starred_at jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  project text := vessa_private.param_text(p_project_id, 'p_project_id');
  kind text := vessa_private.param_one_of(p_session_kind, 'p_session_kind', ARRAY['agent', 'tmux']);
  session text := vessa_private.param_text(p_session_id, 'p_session_id');
  host text := vessa_private.param_text(p_host_id, 'p_host_id');
  agent_name text := vessa_private.param_optional_text(p_agent, 'p_agent');
  is_starred boolean := vessa_private.param_flag(p_starred, 'p_starred');
  role text := vessa_private.param_one_of(p_list_role, 'p_list_role', ARRAY['none', 'starred', 'followUp', 'pinned']);
  is_done boolean := vessa_private.param_flag(p_done, 'p_done');
  is_hidden boolean := vessa_private.param_flag(p_hidden, 'p_hidden');
  star_time timestamptz := vessa_private.param_time(p_starred_at, 'p_starred_at');
BEGIN
  -- An older change arriving late succeeds without effect: the stored one is
  -- newer by the clock of the devices that made them.
  INSERT INTO public.starred_sessions AS stored (user_id, project_id, session_kind, session_id, host_id, agent,
                                                starred, list_role, done, hidden, starred_at)
  VALUES (auth.uid(), project, kind, session, host, agent_name, is_starred, role, is_done, is_hidden, star_time)
  ON CONFLICT (user_id, project_id, session_kind, session_id) DO UPDATE
     SET host_id = excluded.host_id, agent = excluded.agent, starred = excluded.starred,
         list_role = excluded.list_role, done = excluded.done, hidden = excluded.hidden,
         starred_at = excluded.starred_at
   WHERE stored.starred_at IS NULL OR excluded.starred_at >= stored.starred_at;
END;
$$;

CREATE FUNCTION public.upsert_pinned_path(
  p_id jsonb DEFAULT NULL, p_project_id jsonb DEFAULT NULL, p_host_id jsonb DEFAULT NULL,
  p_scope jsonb DEFAULT NULL, p_session_kind jsonb DEFAULT NULL, p_session_id jsonb DEFAULT NULL,
  p_is_dir jsonb DEFAULT NULL, p_sealed_meta jsonb DEFAULT NULL, p_sealed_key_version jsonb DEFAULT NULL,
  p_pin_rank jsonb DEFAULT NULL, p_pinned_at jsonb DEFAULT NULL, p_deleted_at jsonb DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  pin text := vessa_private.param_text(p_id, 'p_id');
  project text := vessa_private.param_text(p_project_id, 'p_project_id');
  host text := vessa_private.param_text(p_host_id, 'p_host_id');
  pin_scope text := vessa_private.param_one_of(p_scope, 'p_scope', ARRAY['project', 'session']);
  kind text := vessa_private.param_optional_text(p_session_kind, 'p_session_kind');
  session text := vessa_private.param_optional_text(p_session_id, 'p_session_id');
  directory boolean := vessa_private.param_flag(p_is_dir, 'p_is_dir');
  meta text := vessa_private.param_text(p_sealed_meta, 'p_sealed_meta');
  key_version bigint := vessa_private.param_integer(p_sealed_key_version, 'p_sealed_key_version');
  rank double precision := vessa_private.param_number(p_pin_rank, 'p_pin_rank');
  pin_time timestamptz := vessa_private.param_time(p_pinned_at, 'p_pinned_at');
  removed_at timestamptz := vessa_private.param_optional_time(p_deleted_at, 'p_deleted_at');
BEGIN
  IF pin_scope = 'session' AND (kind IS NULL OR session IS NULL) THEN
    PERFORM vessa_private.param_invalid('p_session_id');
  END IF;
  -- The pin's own clock decides, removals included; equal clocks let the
  -- later write win.
  INSERT INTO public.pinned_paths AS stored (user_id, id, project_id, host_id, scope, session_kind, session_id, is_dir,
                                            sealed_meta, sealed_key_version, pin_rank, pinned_at, deleted_at)
  VALUES (auth.uid(), pin, project, host, pin_scope, kind, session, directory, meta, key_version, rank, pin_time,
          removed_at)
  ON CONFLICT (user_id, id) DO UPDATE
     SET project_id = excluded.project_id, host_id = excluded.host_id, scope = excluded.scope,
         session_kind = excluded.session_kind, session_id = excluded.session_id, is_dir = excluded.is_dir,
         sealed_meta = excluded.sealed_meta, sealed_key_version = excluded.sealed_key_version,
         pin_rank = excluded.pin_rank, pinned_at = excluded.pinned_at, deleted_at = excluded.deleted_at
   WHERE stored.pinned_at IS NULL OR excluded.pinned_at >= stored.pinned_at;
END;
$$;

-- Drafts and ideas ----------------------------------------------------------

-- A draft is sealed content under a key version, from a device, meant to
-- replace the version the device last saw; a retry of a write whose answer
-- was lost is known by its mutation id.
CREATE FUNCTION public.put_composer_draft(
  p_machine_id jsonb DEFAULT NULL, p_draft_key jsonb DEFAULT NULL, p_content_sealed jsonb DEFAULT NULL,
  p_sealed_key_version jsonb DEFAULT NULL, p_origin_installation_id jsonb DEFAULT NULL,
  p_expected_version jsonb DEFAULT NULL, p_mutation_id jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  machine text := vessa_private.param_text(p_machine_id, 'p_machine_id');
  draft text := vessa_private.param_text(p_draft_key, 'p_draft_key');
  content jsonb := vessa_private.param_optional_object(p_content_sealed, 'p_content_sealed');
  key_version bigint := vessa_private.param_optional_integer(p_sealed_key_version, 'p_sealed_key_version');
  origin text := vessa_private.param_optional_text(p_origin_installation_id, 'p_origin_installation_id');
  expected bigint := vessa_private.param_integer(p_expected_version, 'p_expected_version');
  mutation text := vessa_private.param_text(p_mutation_id, 'p_mutation_id');
  stored public.composer_drafts;
  exists_now boolean;
  stored_version bigint;
BEGIN
  PERFORM vessa_private.sync_lock('composer_drafts', caller);
  SELECT * INTO stored FROM public.composer_drafts d
   WHERE d.user_id = caller AND d.machine_id = machine AND d.draft_key = draft;
  exists_now := FOUND;
  stored_version := CASE WHEN exists_now THEN stored.version ELSE 0 END;
  IF exists_now AND stored.last_applied_mutation_id = mutation THEN
    RETURN jsonb_build_object('status', 'idempotent', 'version', stored_version);
  END IF;
  IF stored_version <> expected THEN
    RETURN jsonb_build_object('status', 'conflict', 'version', stored_version, 'content_sealed', stored.content_sealed,
                              'sealed_key_version', stored.sealed_key_version);
  END IF;
  IF exists_now THEN
    UPDATE public.composer_drafts d
       SET content_sealed = content, sealed_key_version = key_version, origin_installation_id = origin,
           version = stored_version + 1, last_applied_mutation_id = mutation, base_version = expected
     WHERE d.user_id = caller AND d.machine_id = machine AND d.draft_key = draft;
  ELSE
    INSERT INTO public.composer_drafts (user_id, machine_id, draft_key, content_sealed, sealed_key_version,
                                        origin_installation_id, version, last_applied_mutation_id, base_version)
    VALUES (caller, machine, draft, content, key_version, origin, 1, mutation, expected);
  END IF;
  RETURN jsonb_build_object('status', 'applied', 'version', stored_version + 1);
END;
$$;

CREATE FUNCTION public.upsert_idea(
  p_id jsonb DEFAULT NULL, p_project_id jsonb DEFAULT NULL, p_key_machine_id jsonb DEFAULT NULL,
  p_content_sealed jsonb DEFAULT NULL, p_sealed_key_version jsonb DEFAULT NULL,
  p_origin_installation_id jsonb DEFAULT NULL, p_expected_version jsonb DEFAULT NULL,
  p_created_at jsonb DEFAULT NULL, p_deleted_at jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  idea text := vessa_private.param_text(p_id, 'p_id');
  project text := vessa_private.param_text(p_project_id, 'p_project_id');
  key_machine text := vessa_private.param_optional_text(p_key_machine_id, 'p_key_machine_id');
  content jsonb := vessa_private.param_optional_object(p_content_sealed, 'p_content_sealed');
  key_version bigint := vessa_private.param_optional_integer(p_sealed_key_version, 'p_sealed_key_version');
  origin text := vessa_private.param_optional_text(p_origin_installation_id, 'p_origin_installation_id');
  expected bigint := vessa_private.param_integer(p_expected_version, 'p_expected_version');
  made_at timestamptz := vessa_private.param_time(p_created_at, 'p_created_at');
  removed_at timestamptz := vessa_private.param_optional_time(p_deleted_at, 'p_deleted_at');
  stored public.ideas;
  exists_now boolean;
  stored_version bigint;
  written_at timestamptz;
BEGIN
  IF content IS NOT NULL AND octet_length(vessa_private.json_text(content)) > 32 * 1024 THEN
    RAISE EXCEPTION USING ERRCODE = '54000', MESSAGE = 'idea_too_large';
  END IF;
  PERFORM vessa_private.sync_lock('ideas', caller);
  SELECT * INTO stored FROM public.ideas i WHERE i.user_id = caller AND i.id = idea;
  exists_now := FOUND;
  stored_version := CASE WHEN exists_now THEN stored.version ELSE 0 END;
  IF stored_version <> expected THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'idea_version_conflict',
                          DETAIL = 'current version ' || stored_version;
  END IF;
  -- Only an idea that becomes live in the project counts against its limit;
  -- editing one that already is never fails on it.
  IF removed_at IS NULL AND NOT (exists_now AND stored.deleted_at IS NULL AND stored.project_id = project)
     AND (SELECT count(*) FROM public.ideas i
           WHERE i.user_id = caller AND i.project_id = project AND i.deleted_at IS NULL AND i.id <> idea) >= 50 THEN
    RAISE EXCEPTION USING ERRCODE = '54000', MESSAGE = 'idea_limit_reached';
  END IF;
  IF exists_now THEN
    UPDATE public.ideas i
       SET project_id = project, key_machine_id = key_machine, content_sealed = content,
           sealed_key_version = key_version, origin_installation_id = origin, version = stored_version + 1,
           deleted_at = removed_at
     WHERE i.user_id = caller AND i.id = idea
    RETURNING i.updated_at INTO written_at;
  ELSE
    INSERT INTO public.ideas AS i (user_id, id, project_id, key_machine_id, content_sealed, sealed_key_version,
                                   origin_installation_id, version, created_at, deleted_at)
    VALUES (caller, idea, project, key_machine, content, key_version, origin, 1, made_at, removed_at)
    RETURNING i.updated_at INTO written_at;
  END IF;
  RETURN jsonb_build_object('id', idea, 'version', stored_version + 1, 'updated_at', written_at);
END;
$$;

-- Browser navigation and pinned links ---------------------------------------

CREATE FUNCTION public.upsert_browser_navigation_state(
  p_content_sealed jsonb DEFAULT NULL, p_expected_version jsonb DEFAULT NULL, p_recipient_epoch jsonb DEFAULT NULL,
  p_origin_installation_id jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  envelope jsonb := vessa_private.param_object(p_content_sealed, 'p_content_sealed');
  expected bigint := vessa_private.param_integer(p_expected_version, 'p_expected_version');
  epoch bigint := vessa_private.param_integer(p_recipient_epoch, 'p_recipient_epoch');
  origin text := vessa_private.param_text(p_origin_installation_id, 'p_origin_installation_id');
  stored_version bigint;
  written public.browser_navigation_states;
BEGIN
  -- The envelope must be the next revision for the recipients it names, so a
  -- device cannot store a state the others would refuse to open.
  IF vessa_private.param_json_integer(envelope -> 'rev') IS DISTINCT FROM expected::numeric + 1
     OR vessa_private.param_json_integer(envelope -> 'epoch') IS DISTINCT FROM epoch THEN
    PERFORM vessa_private.param_invalid('p_content_sealed');
  END IF;
  PERFORM vessa_private.sync_lock('browser_navigation_states', caller);
  SELECT s.version INTO stored_version FROM public.browser_navigation_states s WHERE s.user_id = caller;
  IF coalesce(stored_version, 0) <> expected THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'browser_navigation_conflict',
                          DETAIL = 'current version ' || coalesce(stored_version, 0);
  END IF;
  INSERT INTO public.browser_navigation_states AS s (user_id, content_sealed, version, recipient_epoch,
                                                    origin_installation_id)
  VALUES (caller, envelope, expected + 1, epoch, origin)
  ON CONFLICT (user_id) DO UPDATE
     SET content_sealed = excluded.content_sealed, version = excluded.version,
         recipient_epoch = excluded.recipient_epoch, origin_installation_id = excluded.origin_installation_id
  RETURNING s.* INTO written;
  RETURN jsonb_build_object('version', written.version, 'recipient_epoch', written.recipient_epoch,
                            'origin_installation_id', written.origin_installation_id,
                            'updated_at', written.updated_at);
END;
$$;

-- Both writes of a link share the version check and the answer: the row as
-- it now stands. A link written again after its removal comes back; a
-- removal keeps no content.
CREATE FUNCTION vessa_private.sync_write_pinned_link(p_id jsonb, p_expected_version jsonb, p_recipient_epoch jsonb,
                                                     p_origin_installation_id jsonb, p_content jsonb,
                                                     p_removing boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog AS $$
DECLARE
  caller uuid := auth.uid();
  link text := vessa_private.param_text(p_id, 'p_id');
  expected bigint := vessa_private.param_integer(p_expected_version, 'p_expected_version');
  epoch bigint := vessa_private.param_integer(p_recipient_epoch, 'p_recipient_epoch');
  origin text := vessa_private.param_text(p_origin_installation_id, 'p_origin_installation_id');
  content jsonb;
  stored_version bigint;
  stamp timestamptz;
  written public.pinned_links;
BEGIN
  IF NOT p_removing THEN
    content := vessa_private.param_optional_object(p_content, 'p_content_sealed');
    IF content IS NULL THEN PERFORM vessa_private.param_invalid('p_content_sealed'); END IF;
  END IF;
  PERFORM vessa_private.sync_lock('pinned_links', caller);
  SELECT l.version INTO stored_version FROM public.pinned_links l WHERE l.user_id = caller AND l.id = link;
  IF coalesce(stored_version, 0) <> expected THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'pinned_link_conflict',
                          DETAIL = 'current version ' || coalesce(stored_version, 0);
  END IF;
  stamp := vessa_private.next_stamp();
  INSERT INTO public.pinned_links AS l (user_id, id, content_sealed, version, recipient_epoch, origin_installation_id,
                                       created_at, deleted_at)
  VALUES (caller, link, content, expected + 1, epoch, origin, stamp, CASE WHEN p_removing THEN stamp END)
  ON CONFLICT (user_id, id) DO UPDATE
     SET content_sealed = excluded.content_sealed, version = excluded.version,
         recipient_epoch = excluded.recipient_epoch, origin_installation_id = excluded.origin_installation_id,
         deleted_at = excluded.deleted_at
  RETURNING l.* INTO written;
  RETURN jsonb_build_object('id', written.id, 'version', written.version, 'recipient_epoch', written.recipient_epoch,
                            'origin_installation_id', written.origin_installation_id,
                            'created_at', written.created_at, 'updated_at', written.updated_at,
                            'deleted_at', written.deleted_at);
END;
$$;

CREATE FUNCTION public.upsert_pinned_link(
  p_id jsonb DEFAULT NULL, p_expected_version jsonb DEFAULT NULL, p_recipient_epoch jsonb DEFAULT NULL,
  p_origin_installation_id jsonb DEFAULT NULL, p_content_sealed jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT vessa_private.sync_write_pinned_link(p_id, p_expected_version, p_recipient_epoch, p_origin_installation_id,
                                              p_content_sealed, false);
$$;

CREATE FUNCTION public.delete_pinned_link(
  p_id jsonb DEFAULT NULL, p_expected_version jsonb DEFAULT NULL, p_recipient_epoch jsonb DEFAULT NULL,
  p_origin_installation_id jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT vessa_private.sync_write_pinned_link(p_id, p_expected_version, p_recipient_epoch, p_origin_installation_id,
                                              NULL, true);
$$;

-- Who runs what -------------------------------------------------------------

CALL vessa_private.grant_to_signed_in(ARRAY[
  'public.upsert_starred_session(jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb)',
  'public.upsert_pinned_path(jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb)',
  'public.put_composer_draft(jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb)',
  'public.upsert_idea(jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb, jsonb)',
  'public.upsert_browser_navigation_state(jsonb, jsonb, jsonb, jsonb)',
  'public.upsert_pinned_link(jsonb, jsonb, jsonb, jsonb, jsonb)',
  'public.delete_pinned_link(jsonb, jsonb, jsonb, jsonb)']);
CALL vessa_private.revoke_helpers(ARRAY['sync\_%']);
