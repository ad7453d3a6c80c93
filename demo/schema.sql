-- The demo product's schema: the objects the update installer calls but
-- does not create (settings and messages tables, the report tables with
-- their package, the administration package, the constraint switches and
-- the usage statistics), and the installed version of the demo program.
-- Loaded as the schema user by "xe-standin create --schema demo/schema.sql".

-- ---------------------------------------------------------------------
-- Settings: installed versions and global preferences
-- ---------------------------------------------------------------------
create table dict_setting (
  setting_id    varchar2(100) not null,
  setting_value varchar2(4000),
  constraint pk_dict_setting primary key (setting_id)
) tablespace tvl_dict;

comment on table dict_setting is 'Product settings: versions of the program and its modules, global preferences';

-- Texts shown instead of Oracle's for constraint violations.
create table dict_messages (
  constraint_name varchar2(30) not null,
  parent_child    varchar2(1),
  error_message   varchar2(4000) not null,
  constraint ck_dict_messages_pc check (parent_child in ('P', 'C'))
) tablespace tvl_dict;

create unique index uk_dict_messages on dict_messages (constraint_name, parent_child) tablespace tvl_index;

-- ---------------------------------------------------------------------
-- Reports
-- ---------------------------------------------------------------------
create table rm_menu (
  menu_id   varchar2(12) not null,
  menu_name varchar2(200),
  constraint pk_rm_menu primary key (menu_id)
) tablespace tvl_dict;

create table rm_folder (
  folder_id   varchar2(12) not null,
  menu_id     varchar2(12),
  folder_name varchar2(200),
  constraint pk_rm_folder primary key (folder_id),
  constraint fk_rm_folder_menu foreign key (menu_id) references rm_menu (menu_id) deferrable initially immediate
) tablespace tvl_dict;

create table rm_dfm (
  dfm_id         varchar2(12) not null,
  title          varchar2(200),
  dfm            clob,
  pre_script     clob,
  post_script    clob,
  note           varchar2(4000),
  is_show        number(1),
  short_title    varchar2(200),
  report_icon    blob,
  report_type    number(5),
  excel_template blob,
  login          varchar2(30),
  report_date    date,
  is_log         number(1),
  is_read_only   number(1) default 0,
  constraint pk_rm_dfm primary key (dfm_id)
) tablespace tvl_dict
  lob (dfm, pre_script, post_script) store as (tablespace tvl_dict)
  lob (report_icon, excel_template) store as (tablespace tvl_dict);

create table rm_report (
  report_id    varchar2(12) not null,
  menu_caption varchar2(80),
  dfm_id       varchar2(12) not null,
  constraint pk_rm_report primary key (report_id),
  constraint fk_rm_report_dfm foreign key (dfm_id) references rm_dfm (dfm_id) deferrable initially immediate
) tablespace tvl_dict;

create table rm_pipeline (
  pipeline_id        varchar2(12) not null,
  report_id          varchar2(12) not null,
  sql_text           clob,
  pipeline_name      varchar2(40),
  pipeline_order     number(5),
  pipeline_type      number(5),
  master_pipeline_id varchar2(12),
  constraint pk_rm_pipeline primary key (pipeline_id),
  constraint fk_rm_pipeline_report foreign key (report_id) references rm_report (report_id) deferrable initially immediate
) tablespace tvl_dict
  lob (sql_text) store as (tablespace tvl_dict);

create table rm_variables (
  variable_id       varchar2(12) not null,
  sql_text          varchar2(4000),
  var_title         varchar2(200),
  var_type          number(5),
  var_field_list    varchar2(4000),
  var_field         varchar2(100),
  is_visible        number(1),
  var_variants_type number(5),
  default_value     varchar2(4000),
  is_centralized    number(1) default 0 not null,
  constraint pk_rm_variables primary key (variable_id)
) tablespace tvl_dict;

create table rm_query_variables (
  variable_id    varchar2(12) not null,
  report_id      varchar2(12) not null,
  caption        varchar2(80),
  variable_order number(5),
  constraint pk_rm_query_variables primary key (report_id, variable_id),
  constraint fk_rm_qv_variable foreign key (variable_id) references rm_variables (variable_id) deferrable initially immediate,
  constraint fk_rm_qv_report foreign key (report_id) references rm_report (report_id) deferrable initially immediate
) tablespace tvl_dict;

create table rm_variables_relation (
  rm_variablesrelation_id varchar2(12) not null,
  variable_id_1           varchar2(12) not null,
  variable_id_2           varchar2(12) not null,
  report_id               varchar2(12) not null,
  relation_type_id        number(5),
  constraint pk_rm_variables_relation primary key (rm_variablesrelation_id),
  constraint fk_rm_vr_report foreign key (report_id) references rm_report (report_id) deferrable initially immediate
) tablespace tvl_dict;

create table rmfolder_rmdfm (
  rmfolder_rmdfm_id varchar2(12) not null,
  folder_id         varchar2(12) not null,
  dfm_id            varchar2(12) not null,
  menu_order        number(5),
  constraint pk_rmfolder_rmdfm primary key (rmfolder_rmdfm_id),
  constraint uk_rmfolder_rmdfm unique (folder_id, dfm_id),
  constraint fk_rmfolder_rmdfm_folder foreign key (folder_id) references rm_folder (folder_id) deferrable initially immediate,
  constraint fk_rmfolder_rmdfm_dfm foreign key (dfm_id) references rm_dfm (dfm_id) deferrable initially immediate
) tablespace tvl_dict;

-- Access rights are kept by id of the report: they outlive a reload of the
-- report itself (the loader keeps the rights a report already has).
create table rm_dfm_access (
  rm_dfm_access_id varchar2(12) not null,
  dfm_id           varchar2(12) not null,
  role_mask        varchar2(40),
  constraint pk_rm_dfm_access primary key (rm_dfm_access_id)
) tablespace tvl_dict;

create table rm_folder_access (
  rm_folder_access_id varchar2(12) not null,
  folder_id           varchar2(12) not null,
  role_mask           varchar2(40),
  constraint pk_rm_folder_access primary key (rm_folder_access_id),
  constraint fk_rm_folder_access_folder foreign key (folder_id) references rm_folder (folder_id) deferrable initially immediate
) tablespace tvl_dict;

create index ix_rm_report_dfm on rm_report (dfm_id) tablespace tvl_index;
create index ix_rm_pipeline_report on rm_pipeline (report_id) tablespace tvl_index;
create index ix_rm_dfm_access_dfm on rm_dfm_access (dfm_id) tablespace tvl_index;

create sequence rm_seq start with 1 increment by 1 nocache;

-- ---------------------------------------------------------------------
-- Usage statistics of the product's forms
-- ---------------------------------------------------------------------
create table usage_stats (
  form_name varchar2(100) not null,
  user_name varchar2(30) not null,
  use_count number(10) not null,
  last_used date,
  constraint pk_usage_stats primary key (form_name, user_name)
) tablespace tvl_work;

-- ---------------------------------------------------------------------
-- Texts of constraint violations shown to the users
-- ---------------------------------------------------------------------
insert into dict_messages (constraint_name, parent_child, error_message)
values ('FK_RM_FOLDER_MENU', 'C', 'Папку можна додати лише до існуючого меню');
insert into dict_messages (constraint_name, parent_child, error_message)
values ('FK_RM_FOLDER_MENU', 'P', 'Меню містить папки: спочатку видаліть їх');
insert into dict_messages (constraint_name, parent_child, error_message)
values ('FK_RM_REPORT_DFM', 'C', 'Звіт можна додати лише до існуючої форми');
insert into dict_messages (constraint_name, parent_child, error_message)
values ('PK_DICT_SETTING', null, 'Налаштування з таким ідентифікатором уже існує');

-- The installed demo program.
insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_DEMO', '1.0.0.1');
commit;

-- ---------------------------------------------------------------------
-- Dictionaries of the data windows: regions and their cities
-- ---------------------------------------------------------------------
create table dict_region (
  region_id   number(10) not null,
  region_name varchar2(100) not null,
  constraint pk_dict_region primary key (region_id)
) tablespace tvl_dict;

create table dict_city (
  city_id    number(10) not null,
  region_id  number(10) not null,
  city_name  varchar2(100) not null,
  population number,
  founded    date,
  constraint pk_dict_city primary key (city_id),
  constraint fk_dict_city_region foreign key (region_id) references dict_region (region_id)
    deferrable initially immediate
) tablespace tvl_dict;

create sequence dict_seq start with 100 increment by 1 nocache;

insert into dict_region (region_id, region_name) values (1, 'Київська');
insert into dict_region (region_id, region_name) values (2, 'Львівська');
insert into dict_region (region_id, region_name) values (3, 'Одеська');
insert into dict_city (city_id, region_id, city_name, population) values (1, 1, 'Київ', 2950000);
insert into dict_city (city_id, region_id, city_name, population) values (2, 2, 'Львів', 720000);
insert into dict_city (city_id, region_id, city_name, population) values (3, 3, 'Одеса', 1010000);
commit;

-- ---------------------------------------------------------------------
-- Constraint checking switches for the datasets' saves
-- ---------------------------------------------------------------------
create or replace procedure set_constraint_deferred(i_constraint_name in varchar2) is
begin
  execute immediate 'set constraint ' || dbms_assert.simple_sql_name(i_constraint_name) || ' deferred';
end set_constraint_deferred;
/

create or replace procedure set_constraint_immediate(i_constraint_name in varchar2) is
begin
  execute immediate 'set constraint ' || dbms_assert.simple_sql_name(i_constraint_name) || ' immediate';
end set_constraint_immediate;
/

-- Inserts a city under a new key and answers the key and the row id.
create or replace procedure dict_city_insert(i_region_id in number, i_city_name in varchar2,
                                             o_city_id out number, o_row_id out varchar2) is
begin
  select dict_seq.nextval into o_city_id from dual;
  insert into dict_city (city_id, region_id, city_name) values (o_city_id, i_region_id, i_city_name);
  select rowid into o_row_id from dict_city where city_id = o_city_id;
end dict_city_insert;
/

create or replace procedure usage_stats_upsert(i_form_name in varchar2) is
begin
  update usage_stats
     set use_count = use_count + 1,
         last_used = sysdate
   where form_name = i_form_name
     and user_name = user;
  if sql%rowcount = 0 then
    insert into usage_stats (form_name, user_name, use_count, last_used)
    values (i_form_name, user, 1, sysdate);
  end if;
end usage_stats_upsert;
/

-- ---------------------------------------------------------------------
-- Administration
-- ---------------------------------------------------------------------
create or replace package pck_admin is
  procedure change_global_preferences(i_setting_id in varchar2, i_setting_value in varchar2);
end pck_admin;
/

create or replace package body pck_admin is
  procedure change_global_preferences(i_setting_id in varchar2, i_setting_value in varchar2) is
  begin
    update dict_setting
       set setting_value = i_setting_value
     where setting_id = upper(i_setting_id);
    if sql%rowcount = 0 then
      insert into dict_setting (setting_id, setting_value)
      values (upper(i_setting_id), i_setting_value);
    end if;
  end change_global_preferences;
end pck_admin;
/

-- ---------------------------------------------------------------------
-- Report maintenance: one call writes or deletes the rows it is given
-- ---------------------------------------------------------------------
create or replace package pck_report is
  procedure menu_insert(i_menu_id in varchar2, i_menu_name in varchar2);
  procedure menu_update(i_menu_id in varchar2, i_menu_name in varchar2);
  procedure folder_insert(i_folder_id in varchar2, i_menu_id in varchar2, i_folder_name in varchar2);
  procedure folder_update(i_folder_id in varchar2, i_menu_id in varchar2, i_folder_name in varchar2);
  procedure form_insert(i_dfm_id in varchar2, i_title in varchar2, i_dfm in clob, i_pre_script in clob,
                        i_post_script in clob, i_note in varchar2, i_is_show in number, i_short_title in varchar2,
                        i_report_icon in blob, i_report_type in number, i_excel_template in blob, i_login in varchar2,
                        i_report_date in date, i_is_log in number, i_is_read_only in number default 0);
  procedure form_update(i_dfm_id in varchar2, i_title in varchar2, i_dfm in clob, i_pre_script in clob,
                        i_post_script in clob, i_note in varchar2, i_is_show in number, i_short_title in varchar2,
                        i_report_icon in blob, i_report_type in number, i_excel_template in blob, i_login in varchar2,
                        i_report_date in date, i_is_log in number);
  procedure report_insert(i_report_id in varchar2, i_menu_caption in varchar2, i_dfm_id in varchar2);
  procedure report_update(i_report_id in varchar2, i_menu_caption in varchar2, i_dfm_id in varchar2);
  procedure pipeline_insert(i_pipeline_id in varchar2, i_sql_text in clob, i_pipeline_name in varchar2,
                            i_report_id in varchar2, i_master_pipeline_id in varchar2);
  procedure pipeline_update(i_pipeline_id in varchar2, i_sql_text in clob, i_pipeline_name in varchar2,
                            i_pipeline_order in number, i_pipeline_type in number, i_master_pipeline_id in varchar2);
  procedure variables_insert(i_variable_id in varchar2, i_sql_text in varchar2, i_var_title in varchar2,
                             i_var_type in number, i_var_field_list in varchar2, i_var_field in varchar2,
                             i_is_visible in number, i_var_variants_type in number, i_default_value in varchar2,
                             i_is_centralized in number default 0);
  procedure variables_update(i_variable_id in varchar2, i_sql_text in varchar2, i_var_title in varchar2,
                             i_var_type in number, i_var_field_list in varchar2, i_var_field in varchar2,
                             i_is_visible in number, i_var_variants_type in number, i_default_value in varchar2);
  procedure query_variables_insert(i_variable_id in varchar2, i_report_id in varchar2, i_caption in varchar2,
                                   i_variable_order in number);
  procedure query_variables_update(i_variable_id in varchar2, i_caption in varchar2, i_variable_order in number);
  procedure report_access_insert(i_role_mask in varchar2, i_dfm_id in varchar2, i_rm_dfm_access_id in varchar2);
  procedure report_access_update(i_role_mask in varchar2, i_dfm_id in varchar2, i_rm_dfm_access_id in varchar2);
  procedure folder_access_insert(i_role_mask in varchar2, i_folder_id in varchar2, i_rm_folder_access_id in varchar2);
  procedure folder_access_update(i_role_mask in varchar2, i_folder_id in varchar2, i_rm_folder_access_id in varchar2);
  procedure dfm_link_insert(i_dst_folder_id in varchar2, i_dfm_id in varchar2);
  procedure variables_relation_insert(i_variable_id_1 in varchar2, i_variable_id_2 in varchar2,
                                      i_report_id in varchar2, i_relation_type_id in number);
  procedure form_delete_all(i_dfm_id in varchar2);
  procedure clear_empty_blob;
end pck_report;
/

create or replace package body pck_report is

  procedure menu_insert(i_menu_id in varchar2, i_menu_name in varchar2) is
  begin
    insert into rm_menu (menu_id, menu_name) values (i_menu_id, i_menu_name);
  end menu_insert;

  procedure menu_update(i_menu_id in varchar2, i_menu_name in varchar2) is
  begin
    update rm_menu set menu_name = i_menu_name where menu_id = i_menu_id;
  end menu_update;

  procedure folder_insert(i_folder_id in varchar2, i_menu_id in varchar2, i_folder_name in varchar2) is
  begin
    insert into rm_folder (folder_id, menu_id, folder_name) values (i_folder_id, i_menu_id, i_folder_name);
  end folder_insert;

  procedure folder_update(i_folder_id in varchar2, i_menu_id in varchar2, i_folder_name in varchar2) is
  begin
    update rm_folder set menu_id = i_menu_id, folder_name = i_folder_name where folder_id = i_folder_id;
  end folder_update;

  procedure form_insert(i_dfm_id in varchar2, i_title in varchar2, i_dfm in clob, i_pre_script in clob,
                        i_post_script in clob, i_note in varchar2, i_is_show in number, i_short_title in varchar2,
                        i_report_icon in blob, i_report_type in number, i_excel_template in blob, i_login in varchar2,
                        i_report_date in date, i_is_log in number, i_is_read_only in number default 0) is
  begin
    insert into rm_dfm (dfm_id, title, dfm, pre_script, post_script, note, is_show, short_title, report_icon,
                        report_type, excel_template, login, report_date, is_log, is_read_only)
    values (i_dfm_id, i_title, i_dfm, i_pre_script, i_post_script, i_note, i_is_show, i_short_title, i_report_icon,
            i_report_type, i_excel_template, i_login, i_report_date, i_is_log, nvl(i_is_read_only, 0));
  end form_insert;

  procedure form_update(i_dfm_id in varchar2, i_title in varchar2, i_dfm in clob, i_pre_script in clob,
                        i_post_script in clob, i_note in varchar2, i_is_show in number, i_short_title in varchar2,
                        i_report_icon in blob, i_report_type in number, i_excel_template in blob, i_login in varchar2,
                        i_report_date in date, i_is_log in number) is
  begin
    update rm_dfm
       set title = i_title, dfm = i_dfm, pre_script = i_pre_script, post_script = i_post_script, note = i_note,
           is_show = i_is_show, short_title = i_short_title, report_icon = i_report_icon,
           report_type = i_report_type, excel_template = i_excel_template, login = i_login,
           report_date = i_report_date, is_log = i_is_log
     where dfm_id = i_dfm_id;
  end form_update;

  procedure report_insert(i_report_id in varchar2, i_menu_caption in varchar2, i_dfm_id in varchar2) is
  begin
    insert into rm_report (report_id, menu_caption, dfm_id) values (i_report_id, i_menu_caption, i_dfm_id);
  end report_insert;

  procedure report_update(i_report_id in varchar2, i_menu_caption in varchar2, i_dfm_id in varchar2) is
  begin
    update rm_report set menu_caption = i_menu_caption, dfm_id = i_dfm_id where report_id = i_report_id;
  end report_update;

  procedure pipeline_insert(i_pipeline_id in varchar2, i_sql_text in clob, i_pipeline_name in varchar2,
                            i_report_id in varchar2, i_master_pipeline_id in varchar2) is
  begin
    insert into rm_pipeline (pipeline_id, report_id, sql_text, pipeline_name, master_pipeline_id)
    values (i_pipeline_id, i_report_id, i_sql_text, i_pipeline_name, i_master_pipeline_id);
  end pipeline_insert;

  procedure pipeline_update(i_pipeline_id in varchar2, i_sql_text in clob, i_pipeline_name in varchar2,
                            i_pipeline_order in number, i_pipeline_type in number, i_master_pipeline_id in varchar2) is
  begin
    update rm_pipeline
       set sql_text = i_sql_text, pipeline_name = i_pipeline_name, pipeline_order = i_pipeline_order,
           pipeline_type = i_pipeline_type, master_pipeline_id = i_master_pipeline_id
     where pipeline_id = i_pipeline_id;
  end pipeline_update;

  procedure variables_insert(i_variable_id in varchar2, i_sql_text in varchar2, i_var_title in varchar2,
                             i_var_type in number, i_var_field_list in varchar2, i_var_field in varchar2,
                             i_is_visible in number, i_var_variants_type in number, i_default_value in varchar2,
                             i_is_centralized in number default 0) is
  begin
    insert into rm_variables (variable_id, sql_text, var_title, var_type, var_field_list, var_field, is_visible,
                              var_variants_type, default_value, is_centralized)
    values (i_variable_id, i_sql_text, i_var_title, i_var_type, i_var_field_list, i_var_field, i_is_visible,
            i_var_variants_type, i_default_value, nvl(i_is_centralized, 0));
  end variables_insert;

  procedure variables_update(i_variable_id in varchar2, i_sql_text in varchar2, i_var_title in varchar2,
                             i_var_type in number, i_var_field_list in varchar2, i_var_field in varchar2,
                             i_is_visible in number, i_var_variants_type in number, i_default_value in varchar2) is
  begin
    update rm_variables
       set sql_text = i_sql_text, var_title = i_var_title, var_type = i_var_type, var_field_list = i_var_field_list,
           var_field = i_var_field, is_visible = i_is_visible, var_variants_type = i_var_variants_type,
           default_value = i_default_value
     where variable_id = i_variable_id;
  end variables_update;

  procedure query_variables_insert(i_variable_id in varchar2, i_report_id in varchar2, i_caption in varchar2,
                                   i_variable_order in number) is
  begin
    insert into rm_query_variables (variable_id, report_id, caption, variable_order)
    values (i_variable_id, i_report_id, i_caption, i_variable_order);
  end query_variables_insert;

  procedure query_variables_update(i_variable_id in varchar2, i_caption in varchar2, i_variable_order in number) is
  begin
    update rm_query_variables
       set caption = i_caption, variable_order = i_variable_order
     where variable_id = i_variable_id;
  end query_variables_update;

  procedure report_access_insert(i_role_mask in varchar2, i_dfm_id in varchar2, i_rm_dfm_access_id in varchar2) is
  begin
    insert into rm_dfm_access (rm_dfm_access_id, dfm_id, role_mask) values (i_rm_dfm_access_id, i_dfm_id, i_role_mask);
  end report_access_insert;

  procedure report_access_update(i_role_mask in varchar2, i_dfm_id in varchar2, i_rm_dfm_access_id in varchar2) is
  begin
    update rm_dfm_access set role_mask = i_role_mask, dfm_id = i_dfm_id where rm_dfm_access_id = i_rm_dfm_access_id;
  end report_access_update;

  procedure folder_access_insert(i_role_mask in varchar2, i_folder_id in varchar2, i_rm_folder_access_id in varchar2) is
  begin
    insert into rm_folder_access (rm_folder_access_id, folder_id, role_mask)
    values (i_rm_folder_access_id, i_folder_id, i_role_mask);
  end folder_access_insert;

  procedure folder_access_update(i_role_mask in varchar2, i_folder_id in varchar2, i_rm_folder_access_id in varchar2) is
  begin
    update rm_folder_access set role_mask = i_role_mask, folder_id = i_folder_id
     where rm_folder_access_id = i_rm_folder_access_id;
  end folder_access_update;

  -- The link gets an id and the next place in its folder.
  procedure dfm_link_insert(i_dst_folder_id in varchar2, i_dfm_id in varchar2) is
    v_order number;
  begin
    select nvl(max(menu_order), 0) + 1 into v_order from rmfolder_rmdfm where folder_id = i_dst_folder_id;
    insert into rmfolder_rmdfm (rmfolder_rmdfm_id, folder_id, dfm_id, menu_order)
    values (to_char(rm_seq.nextval), i_dst_folder_id, i_dfm_id, v_order);
  end dfm_link_insert;

  procedure variables_relation_insert(i_variable_id_1 in varchar2, i_variable_id_2 in varchar2,
                                      i_report_id in varchar2, i_relation_type_id in number) is
  begin
    insert into rm_variables_relation (rm_variablesrelation_id, variable_id_1, variable_id_2, report_id, relation_type_id)
    values (to_char(rm_seq.nextval), i_variable_id_1, i_variable_id_2, i_report_id, i_relation_type_id);
  end variables_relation_insert;

  -- Everything that belongs to the report goes; its access rights stay.
  procedure form_delete_all(i_dfm_id in varchar2) is
  begin
    delete from rm_query_variables
     where report_id in (select report_id from rm_report where dfm_id = i_dfm_id);
    delete from rm_variables_relation
     where report_id in (select report_id from rm_report where dfm_id = i_dfm_id);
    delete from rm_pipeline
     where report_id in (select report_id from rm_report where dfm_id = i_dfm_id);
    delete from rm_report where dfm_id = i_dfm_id;
    delete from rmfolder_rmdfm where dfm_id = i_dfm_id;
    delete from rm_dfm where dfm_id = i_dfm_id;
  end form_delete_all;

  procedure clear_empty_blob is
  begin
    update rm_dfm set report_icon = null where dbms_lob.getlength(report_icon) = 0;
    update rm_dfm set excel_template = null where dbms_lob.getlength(excel_template) = 0;
    update rm_dfm set dfm = null where dbms_lob.getlength(dfm) = 0;
    update rm_dfm set pre_script = null where dbms_lob.getlength(pre_script) = 0;
    update rm_dfm set post_script = null where dbms_lob.getlength(post_script) = 0;
    update rm_pipeline set sql_text = null where dbms_lob.getlength(sql_text) = 0;
  end clear_empty_blob;

end pck_report;
/
