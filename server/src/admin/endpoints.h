#pragma once

// The administration endpoints, one file each; routes.cpp registers them.
// Every one is for administrators of a tenant and acts inside that tenant;
// every action writes its audit entry in the same transaction.
//
//   GET    /admin/users                    -> {users: [AdminUser]}
//   POST   /admin/users                    {email, password}        user.create
//   POST   /admin/users/password           {userId, password}       user.password
//   POST   /admin/users/admin              {userId, isAdmin}        user.admin
//   DELETE /admin/users/{id}                                        user.delete
//   POST   /admin/users/alias              {userId, address}        alias.add
//   POST   /admin/users/alias/remove       {address}                alias.remove
//   GET    /admin/users/{id}/mailboxes     -> {mailboxes: [{id, name}]}
//   GET    /admin/groups                   -> {groups: [AdminGroup]}
//   POST   /admin/groups                   {name} -> {id}           group.create
//   POST   /admin/groups/name              {groupId, name}          group.rename
//   POST   /admin/groups/address           {groupId, address?}      group.address
//   POST   /admin/groups/members           {groupId, userId}        group.member.add
//   POST   /admin/groups/members/remove    {groupId, userId}        group.member.remove
//   DELETE /admin/groups/{id}                                       group.delete
//   GET    /admin/delegates/{owner id}     -> {delegates: [Delegate]}
//   POST   /admin/delegates                {ownerId, delegateId, canWrite, sendMode, folders}
//                                                                   delegate.grant
//   POST   /admin/delegates/remove         {ownerId, delegateId}    delegate.remove
//   GET    /admin/audit?limit=&before=     -> {entries: [AuditEntry], nextCursor}

#include "admin/admin.h"

namespace workspace::admin {

Json list_users(http::JsonCall& call);
Json create_user(http::JsonCall& call);
Json reset_password(http::JsonCall& call);
Json set_user_admin(http::JsonCall& call);
Json delete_user(http::JsonCall& call);
Json add_alias(http::JsonCall& call);
Json remove_alias(http::JsonCall& call);
Json user_mailboxes(http::JsonCall& call);

Json list_groups(http::JsonCall& call);
Json create_group(http::JsonCall& call);
Json rename_group(http::JsonCall& call);
Json set_group_address(http::JsonCall& call);
Json add_group_member(http::JsonCall& call);
Json remove_group_member(http::JsonCall& call);
Json delete_group(http::JsonCall& call);

Json list_delegates(http::JsonCall& call);
Json grant_delegate(http::JsonCall& call);
Json revoke_delegate(http::JsonCall& call);

Json list_audit(http::JsonCall& call);

}  // namespace workspace::admin
