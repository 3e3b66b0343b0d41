#pragma once
// How a JSON value's tree is freed, for this program's value type (included by support/json.hpp
// right after the type is named, before anything can free one).
//
// The library frees a container by moving every value below it onto a stack of its own and
// freeing them one by one, so that a deep tree cannot exhaust the call stack; it does so for
// every array and object, also for a small one that holds only numbers and strings, which is what
// most of a session's values are, and each move asserts the value's invariants twice. Here only
// containers that hold containers with members are moved onto the stack: a container holding
// only scalars, strings and empty containers is freed where it is, one level below at most, so
// the call stack stays as shallow as the library's while most values are freed without a stack.

#include <memory>
#include <utility>
#include <vector>

namespace vornakel::support::json_release_detail {

// Whether `value` is an array or object with members.
template <class Value>
bool holds_members(const Value& value) {
  return value.is_structured() && !value.empty();
}

// Moves every member of `children` (a container's members) that holds members of its own onto
// `stack`, leaving null in its place.
template <class Value, class Children, class ValueOf>
void move_nested(Children& children, std::vector<Value>& stack, ValueOf value_of) {
  for (auto& child : children) {
    Value& value = value_of(child);
    if (holds_members(value)) stack.push_back(std::move(value));
  }
}

}  // namespace vornakel::support::json_release_detail

template <>
inline void vornakel::Json::json_value::destroy(nlohmann::detail::value_t t) {
  namespace release = vornakel::support::json_release_detail;
  using nlohmann::detail::value_t;
  const auto element = [](basic_json& value) -> basic_json& { return value; };
  const auto member = [](auto& pair) -> basic_json& { return pair.second; };
  if (t == value_t::array || t == value_t::object) {
    std::vector<basic_json> stack;
    if (t == value_t::array) {
      release::move_nested(*array, stack, element);
    } else {
      release::move_nested(*object, stack, member);
    }
    while (!stack.empty()) {
      basic_json current(std::move(stack.back()));
      stack.pop_back();
      // What it holds below its own members goes on the stack; it is freed with its members here.
      if (current.is_array()) {
        release::move_nested(*current.m_value.array, stack, element);
      } else {
        release::move_nested(*current.m_value.object, stack, member);
      }
    }
  }
  switch (t) {
    case value_t::object: {
      std::allocator<object_t> alloc;
      std::allocator_traits<decltype(alloc)>::destroy(alloc, object);
      std::allocator_traits<decltype(alloc)>::deallocate(alloc, object, 1);
      break;
    }
    case value_t::array: {
      std::allocator<array_t> alloc;
      std::allocator_traits<decltype(alloc)>::destroy(alloc, array);
      std::allocator_traits<decltype(alloc)>::deallocate(alloc, array, 1);
      break;
    }
    case value_t::string: {
      std::allocator<string_t> alloc;
      std::allocator_traits<decltype(alloc)>::destroy(alloc, string);
      std::allocator_traits<decltype(alloc)>::deallocate(alloc, string, 1);
      break;
    }
    case value_t::binary: {
      std::allocator<binary_t> alloc;
      std::allocator_traits<decltype(alloc)>::destroy(alloc, binary);
      std::allocator_traits<decltype(alloc)>::deallocate(alloc, binary, 1);
      break;
    }
    default:
      break;
  }
}
